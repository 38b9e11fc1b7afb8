#pragma once

// Why a service operation did not succeed. Services say what went wrong in these terms;
// only the HTTP handlers turn it into a status code.
enum class ErrorKind {
    None,     // success
    Invalid,  // the input cannot be used (not a PDF, empty file, bad value)
    NotFound, // no such document, upload or file name
    Gone,     // the record exists but its file is no longer there
    Conflict, // the document is not in a state that allows this
    Failed,   // the service itself failed (disk, database)
};
