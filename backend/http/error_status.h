#pragma once

#include "core/error_kind.h"

namespace http {

inline int statusOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::None: return 200;
    case ErrorKind::Invalid: return 422;
    case ErrorKind::NotFound: return 404;
    case ErrorKind::Gone: return 410;
    case ErrorKind::Conflict: return 409;
    case ErrorKind::Failed: return 500;
    }
    return 500;
}

} // namespace http
