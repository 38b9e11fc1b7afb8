#pragma once

#include "core/result.h"

#include <httplib.h>

namespace http {

// The one mapping from what went wrong to the HTTP status: every route answers the same
// kind of mistake with the same status.
inline int statusOf(ErrorKind kind) {
    switch (kind) {
    case ErrorKind::None: return 200;
    case ErrorKind::Invalid: return 422;
    case ErrorKind::TooLarge: return 413;
    case ErrorKind::NotFound: return 404;
    case ErrorKind::Gone: return 410;
    case ErrorKind::Conflict: return 409;
    case ErrorKind::Unavailable: return 503;
    case ErrorKind::Failed: return 500;
    }
    return 500;
}

} // namespace http
