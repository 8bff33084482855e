# Writes OUTPUT, a C++ source that holds the catalogues ENGLISH and CHINESE as string literals of escaped bytes,
# their line ends turned into CRLF. Run with cmake -P.

function(catalogue_literal file result)
    file(READ "${file}" text)
    string(REPLACE "\r\n" "\n" text "${text}")
    string(REPLACE "\n" "\r\n" text "${text}")
    string(HEX "${text}" hex)
    string(LENGTH "${hex}" hex_length)
    set(literal "")
    set(position 0)
    while(position LESS hex_length)
        string(SUBSTRING "${hex}" ${position} 64 chunk)
        string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" chunk "${chunk}")
        string(APPEND literal "    \"${chunk}\"\n")
        math(EXPR position "${position} + 64")
    endwhile()
    math(EXPR byte_count "${hex_length} / 2")
    set(${result} "${literal}" PARENT_SCOPE)
    set(${result}_size ${byte_count} PARENT_SCOPE)
endfunction()

catalogue_literal("${ENGLISH}" english)
catalogue_literal("${CHINESE}" chinese)

file(WRITE "${OUTPUT}.new" "// Generated from en.ftl and zh.ftl by embed_catalogues.cmake; edit those instead.
#include \"i18n/catalogues.h\"

namespace quillmar::i18n {

static const char english_text[] =
${english};

static const char chinese_text[] =
${chinese};

std::string_view english_catalogue() { return { english_text, ${english_size} }; }

std::string_view chinese_catalogue() { return { chinese_text, ${chinese_size} }; }

} // namespace quillmar::i18n
")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
