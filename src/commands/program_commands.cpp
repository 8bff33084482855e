// Language, platform, service, settings, source list and update commands.
#include "commands/program_commands.h"

#include "core/json_writer.h"
#include "devices/volume_list.h"
#include "foundation/disk_volume.h"
#include "foundation/tool_config.h"
#include "foundation/tool_config_file.h"
#include "i18n/localizer.h"
#include "ipc/service_control.h"
#include "ipc/service_status.h"

namespace quillmar::commands {

std::string_view ui_language_code(std::string_view locale)
{
    // Lower-casing comes before both tests, so "CN" and "ZH-TW" choose Chinese just as their
    // lower-case forms do.
    std::string lower(locale);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    // The localizer's own test leaves out "cn", which the page may send for Chinese.
    return lower == "cn" || i18n::is_chinese_locale(lower) ? "zh" : "en";
}

PreparedCommand prepare_set_ui_locale(const CommandContext&, const CommandArgs& args)
{
    // Arguments are read while the command is prepared: when one fails, TRY returns its error here
    // and no body is made, so nothing has been changed yet.
    std::string locale = TRY(args.text("locale"));
    // The body owns the text by move, because it may run after this function has returned and its
    // locals are gone.
    return CommandBody([locale = std::move(locale)] {
        // Only the calling thread, the main thread, changes language; every other thread stays English.
        i18n::set_current_localizer(i18n::build_localizer(ui_language_code(locale)));
        return answer_null();
    });
}

PreparedCommand prepare_get_platform(const CommandContext&, const CommandArgs&)
{
    // The drive table gives the page drive letters, so the page's Windows form of sources and paths fits.
    return CommandBody([] { return answer_text("windows"); });
}

PreparedCommand prepare_is_elevated(const CommandContext&, const CommandArgs&)
{
    // The question is asked when the body runs, not when the command is prepared.
    return CommandBody([] { return answer_bool(ipc::elevation_answer()); });
}

PreparedCommand prepare_ping_service(const CommandContext&, const CommandArgs&)
{
    // The return type is spelled out because the two returns differ, a failure and a JSON text,
    // and the lambda could not deduce one type from them.
    return CommandBody([]() -> CommandAnswer {
        auto data = ipc::ping_service();
        if (!data)
            return core::failure(std::move(data.error()));
        return core::to_json_text(*data);
    });
}

PreparedCommand prepare_ensure_service(const CommandContext&, const CommandArgs&)
{
    // There is no error branch: whatever ensure_service_running reports is serialized as an
    // ordinary answer, so the receiver has to read the outcome from the record.
    return CommandBody(
        []() -> CommandAnswer { return ipc::serialize_service_availability(ipc::ensure_service_running()); });
}

PreparedCommand prepare_service_status(const CommandContext&, const CommandArgs&)
{
    return CommandBody(
        []() -> CommandAnswer { return ipc::serialize_service_status_report(ipc::service_status_report()); });
}

PreparedCommand prepare_save_config(const CommandContext&, const CommandArgs& args)
{
    // The whole record is converted before a body exists, so a config that does not deserialize is
    // refused without save_tool_config being called.
    foundation::ToolConfig config = TRY(args.record("config", &foundation::deserialize_tool_config_value));
    return CommandBody([config = std::move(config)]() -> CommandAnswer {
        // Only the message of the save error is passed on; its other details stop here.
        if (auto saved = foundation::save_tool_config(config); !saved)
            return core::failure(std::move(saved.error().message));
        return answer_null();
    });
}

PreparedCommand prepare_get_config(const CommandContext&, const CommandArgs&)
{
    // The settings are loaded on each run instead of being kept from an earlier one, so no cached
    // copy here has to be updated after a save.
    return CommandBody(
        []() -> CommandAnswer { return foundation::serialize_tool_config(foundation::load_tool_config()); });
}

PreparedCommand prepare_list_devices(const CommandContext&, const CommandArgs&)
{
    return CommandBody(
        [] { return answer_array(devices::list_volumes_and_disks(), foundation::serialize_disk_volume); });
}

PreparedCommand prepare_check_app_update(const CommandContext& context, const CommandArgs&)
{
    // The capture refers to the updates object itself, not to the context parameter, so that
    // object must outlive the body.
    return CommandBody([&updates = context.updates]() -> CommandAnswer { return updates.check_for_update(); });
}

PreparedCommand prepare_install_app_update(const CommandContext& context, const CommandArgs& args)
{
    std::string download_url = TRY(args.text("downloadUrl"));
    return CommandBody([&updates = context.updates, download_url = std::move(download_url)]() -> CommandAnswer {
        // The null answer below says only that install_update returned no error. The URL is handed
        // on exactly as it was received, without a check at this point.
        if (auto started = updates.install_update(download_url); !started)
            return core::failure(std::move(started.error()));
        return answer_null();
    });
}

} // namespace quillmar::commands
