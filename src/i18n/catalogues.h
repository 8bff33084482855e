// The two message catalogues compiled into the program (en.ftl and zh.ftl, UTF-8 with CRLF line ends).
#pragma once

#include <string_view>

namespace quillmar::i18n {

[[nodiscard]] std::string_view english_catalogue();
[[nodiscard]] std::string_view chinese_catalogue();

} // namespace quillmar::i18n
