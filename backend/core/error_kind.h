#pragma once

// Why a service operation did not succeed. Services say what went wrong in these terms;
// only the HTTP side turns it into a status code (http/error_status.h), one status per kind.
enum class ErrorKind {
    None,        // success
    Invalid,     // the input cannot be used (not a PDF, empty text, a value of the wrong type)
    TooLarge,    // the input is over one of the service's limits (length, nesting)
    NotFound,    // no such document, upload, file name or profile
    Gone,        // the record exists but its file is no longer there
    Conflict,    // the service is not in a state that allows this now (a job runs, a file changed)
    Unavailable, // something the request needs is not there to serve it (Ollama, a free stream slot)
    Failed,      // the service itself failed (disk, database, a program it started)
};
