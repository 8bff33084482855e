// RecoveredFile and its JSON forms.
#include "foundation/recovered_file.h"

#include <array>

#include "core/json_read.h"

namespace quillmar::foundation {

using core::Json;
using core::read_json_member;
using core::Result;

// Converts a found file to JSON text, to a JSON value and back. The writer, the value builder and
// the field table each list the same eleven keys, so a new or renamed field has to change in all
// three, and the element count with them. Both readers share the table: the object form is matched
// by key, the array form by position.
void serialize_recovered_file(core::JsonWriter& out, const RecoveredFile& file)
{
    out.begin_object();
    out.integer_field("id", file.id);
    out.string_field("taskId", file.task_id);
    out.string_field("path", file.path);
    out.string_field("name", file.name);
    out.integer_field("size", file.size);
    // An absent optional is written as null with its key, so the object has the same eleven keys
    // for each file.
    out.optional_string_field("mimeType", file.mime_type, core::WhenAbsent::WriteNull);
    out.string_field("category", file.category);
    out.bool_field("deleted", file.deleted);
    out.optional_string_field("recoverablePath", file.recoverable_path, core::WhenAbsent::WriteNull);
    out.optional_string_field("inode", file.inode, core::WhenAbsent::WriteNull);
    out.optional_string_field("modifiedAt", file.modified_at, core::WhenAbsent::WriteNull);
    out.end_object();
}

// Builds the members in memory instead of as text. json_or_null turns an empty optional into null,
// which matches the WriteNull fields of the writer above.
Json recovered_file_to_value(const RecoveredFile& file)
{
    Json value = Json::object();
    value["id"] = file.id;
    value["taskId"] = file.task_id;
    value["path"] = file.path;
    value["name"] = file.name;
    value["size"] = file.size;
    value["mimeType"] = core::json_or_null(file.mime_type);
    value["category"] = file.category;
    value["deleted"] = file.deleted;
    value["recoverablePath"] = core::json_or_null(file.recoverable_path);
    value["inode"] = core::json_or_null(file.inode);
    value["modifiedAt"] = core::json_or_null(file.modified_at);
    return value;
}

// Each row holds the key, whether the object form must have it, and the reader that fills the
// member. Row order is also the element order of the array form, so moving a row changes which
// element lands in which member: element 0 is the id, element 4 the size and element 10 the
// modification time.
static const std::array<core::JsonField<RecoveredFile>, 11> recovered_file_fields { {
    { "id", true, read_json_member<&RecoveredFile::id> },
    { "taskId", true, read_json_member<&RecoveredFile::task_id> },
    { "path", true, read_json_member<&RecoveredFile::path> },
    { "name", true, read_json_member<&RecoveredFile::name> },
    { "size", true, read_json_member<&RecoveredFile::size> },
    { "mimeType", false, read_json_member<&RecoveredFile::mime_type> },
    { "category", true, read_json_member<&RecoveredFile::category> },
    { "deleted", true, read_json_member<&RecoveredFile::deleted> },
    { "recoverablePath", false, read_json_member<&RecoveredFile::recoverable_path> },
    { "inode", false, read_json_member<&RecoveredFile::inode> },
    { "modifiedAt", false, read_json_member<&RecoveredFile::modified_at> },
} };

// The count equals the number of rows, so the array form cannot leave out its last elements. A
// file without inode and modification time still needs both positions filled with null, while the
// object form may drop those keys.
static constexpr core::JsonRecordShape recovered_file_shape { "RecoveredFile", 11 };

// Takes either form. Values written by serialize_recovered_file or recovered_file_to_value come
// back through the object form.
Result<RecoveredFile> deserialize_recovered_file(const Json& value)
{
    return core::read_json_record<RecoveredFile>(value, recovered_file_shape, recovered_file_fields);
}

Result<RecoveredFile> visit_recovered_file_seq(const Json& array)
{
    return core::read_json_record_array<RecoveredFile>(array, recovered_file_shape, recovered_file_fields);
}

} // namespace quillmar::foundation
