// One command call as a window shell hands it to the dispatcher: the command's name, its JSON argument object and
// the one-shot responder through which the page's call is answered.
#pragma once

#include <memory>
#include <string>

#include "core/json.h"

namespace quillmar::commands {

/// Answers one page call. The dispatcher calls exactly one of the two, exactly once, from whatever thread the
/// command ended on.
class Responder {
public:
    virtual ~Responder() = default;
    /// The call succeeded with this compact JSON text.
    virtual void resolve(std::string json_text) = 0;
    /// The call failed with this plain text.
    virtual void reject(std::string text) = 0;
};

struct Call {
    std::string name;
    /// An object of camelCase keys (an empty object when the page sent none); keys no command reads are ignored.
    core::Json arguments;
    std::shared_ptr<Responder> responder;
};

} // namespace quillmar::commands
