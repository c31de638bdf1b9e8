#pragma once

namespace wa {

// Why a control call was refused. A refused call changes nothing.
enum class Error { None, InvalidValue, InvalidTime, InvalidState, IndexSize, NotSupported };

struct Result {
    Error error = Error::None;
    const char* message = "";

    static Result ok() { return {}; }
    static Result fail(Error e, const char* why) { return {e, why}; }
    explicit operator bool() const { return error == Error::None; }
};

}  // namespace wa
