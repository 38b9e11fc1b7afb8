/*
 * Registers two upload routes. POST /api/extract streams a multipart PDF field into an
 * IncomingUpload in the staging folder and hands it to the pipeline's stageUpload. POST /api/route
 * takes a filename and a metadata object and files the upload through routeUpload. Both answer
 * through http::sendResult, so a failed Result is sent as its failure.
 */
#include "handlers/context.h"
#include "handlers/request_bodies.h"
#include "http/http_server.h"
#include "http/http_util.h"
#include "http/routes.h"

void registerExtractRouteRoutes(httplib::Server& server, BackendContext& ctx) {
    // The upload is written to the staging folder as it arrives, never held in memory whole.
    server.Post("/api/extract", [&ctx](const httplib::Request& req, httplib::Response& res,
                                       const httplib::ContentReader& read) {
        const Failure noFile{ErrorKind::Invalid, "Send the PDF as multipart form data in the field 'file'."};
        // A body that is not multipart is read to its end and then refused with noFile. If that
        // read fails, the connection is closed after the answer, so it is never reused with body
        // bytes left unread.
        if (!req.is_multipart_form_data()) {
            // Read past the body, so the connection can carry the next request.
            if (read([](const char*, size_t) { return true; })) http::sendFailure(res, noFile);
            else HttpServer::closeAfterResponse(res);
            return;
        }
        IncomingUpload upload(ctx.pipeline.paths().staging);
        bool tooLarge = false;
        auto file = http::readMultipartField(read, "file", [&](const char* data, size_t size) {
            // The cap counts the bytes already written plus this chunk. Returning false stops the
            // reader, and tooLarge records that the stop came from the limit and not from a failed
            // write.
            if (upload.size() + size > http::kMaxBodyBytes) {
                tooLarge = true;
                return false;
            }
            return upload.append(data, size);
        });
        // Any incomplete read can leave body bytes on the socket, so the connection must not carry
        // another request.
        if (!file.complete) HttpServer::closeAfterResponse(res);
        // When upload.error() is not empty, the stop came from writing to disk. That case goes on
        // to the steps below, with the connection still marked to close.
        if (!file.complete && upload.error().empty()) {
            // A cut-off or malformed body keeps the library's answer (400, or 413 over the limit).
            if (tooLarge) res.status = 413;
            else if (res.status < 400) res.status = 400;
            return;
        }
        if (!file.found) return http::sendFailure(res, noFile);
        http::sendResult(res, ctx.pipeline.stageUpload(file.fileName, upload));
    });

    server.Post("/api/route", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = fileMetadataBody(req);
        if (!body) return http::sendFailure(res, body.failure());
        http::sendResult(res, ctx.pipeline.routeUpload(body->filename, body->metadata), [&ctx](const Filed& filed) {
            Json j = Json::object();
            j["status"] = filed.doc.status;
            Json record = ctx.pipeline.records().record(filed.doc);
            j["routed_path"] = record["routed_path"];
            j["document"] = std::move(record);
            return j;
        });
    });
}
