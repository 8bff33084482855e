// Where PhotoRec leaves its results: given the output base "01_raw_photorec" in a task's working folder, each run
// writes a new sibling folder "01_raw_photorec.1", "01_raw_photorec.2", ...; and the result folders that one carving
// call made, so that nothing else in the working folder is taken for carved output.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace quillmar::tools {

/// The folders of task_folder that hold output_name's results: output_name itself and output_name + "." + decimal
/// digits, in that order and then by number (links and files are no result folders). Empty when there are none or
/// the folder cannot be read.
[[nodiscard]] std::vector<std::filesystem::path> photorec_result_dirs(
    const std::filesystem::path& task_folder, std::string_view output_name);

/// The result folders of one carving call: those of photorec_result_dirs that did not exist when the call began.
class CarveResults {
public:
    /// Notes the result folders that exist now; folders() leaves them out from then on.
    [[nodiscard]] static CarveResults since_now(std::filesystem::path task_folder, std::string output_name);

    /// The result folders made since, in photorec_result_dirs's order.
    [[nodiscard]] std::vector<std::filesystem::path> folders() const;

    const std::filesystem::path& task_folder() const { return m_task_folder; }
    const std::string& output_name() const { return m_output_name; }

private:
    CarveResults(std::filesystem::path task_folder, std::string output_name, std::vector<std::string> earlier)
        : m_task_folder(std::move(task_folder))
        , m_output_name(std::move(output_name))
        , m_earlier_names(std::move(earlier))
    {
    }

    std::filesystem::path m_task_folder;
    std::string m_output_name;
    std::vector<std::string> m_earlier_names;
};

} // namespace quillmar::tools
