/*
 * Parses the shared {"filename", "metadata"} body and returns the first failure met. That is a bad
 * JSON object, then the filename's failure from textMember, then a metadata that is missing or not
 * an object.
 */
#include "handlers/request_bodies.h"

#include "core/json_input.h"
#include "http/http_util.h"

Result<FileMetadataBody> fileMetadataBody(const httplib::Request& req) {
    auto body = http::jsonObjectBody(req);
    if (!body) return body.failure();
    auto name = textMember(*body, "filename");
    if (!name) return name.failure();
    if (!body->contains("metadata") || !(*body)["metadata"].is_object())
        return {ErrorKind::Invalid, "'metadata' is required and must be an object."};
    // metadata is moved out of the parsed body, which is dropped when this returns.
    return FileMetadataBody{*name, std::move((*body)["metadata"])};
}
