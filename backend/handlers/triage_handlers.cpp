/*
 * Registers the manual-review routes: the review queue as JSON text, approving a pending file with
 * metadata, rejecting one by name, and streaming a pending PDF. Approve and reject run through
 * ctx.review and answer via sendResult, whose success builder shapes the reply. The PDF route
 * resolves the name through pendingFile before opening anything.
 */
#include "handlers/context.h"
#include "handlers/request_bodies.h"
#include "http/http_util.h"
#include "http/routes.h"

#include <algorithm>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;

void registerTriageRoutes(httplib::Server& server, BackendContext& ctx) {
    server.Get("/api/triage/queue", [&ctx](const httplib::Request&, httplib::Response& res) {
        // reviewQueue already returns serialized JSON, so it is set as the content directly
        // instead of going through sendJson.
        res.set_content(ctx.browser.reviewQueue(), "application/json");
    });

    server.Post("/api/triage/approve", [&ctx](const httplib::Request& req, httplib::Response& res) {
        auto body = fileMetadataBody(req);
        if (!body) return http::sendFailure(res, body.failure());
        http::sendResult(res, ctx.review.approve(body->filename, body->metadata), [&ctx](const Filed& filed) {
            Json j = Json::object();
            j["status"] = filed.doc.status;
            j["document"] = ctx.pipeline.records().record(filed.doc);
            return j;
        });
    });

    server.Delete(R"(/api/triage/reject/(.+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        std::string name = http::pathParam(req);
        // The reply echoes the name from the path and uses nothing from the returned Filed.
        http::sendResult(res, ctx.review.reject(name), [&name](const Filed&) {
            Json j = Json::object();
            j["status"] = "deleted";
            j["filename"] = name;
            return j;
        });
    });

    server.Get(R"(/api/triage/pdf/(.+))", [&ctx](const httplib::Request& req, httplib::Response& res) {
        std::string name = http::pathParam(req);
        auto file = ctx.review.pendingFile(name);
        if (!file) return http::sendFailure(res, file.failure());
        // The stream is shared so that the content provider, which runs after this handler
        // returns, keeps the file open until the answer is sent.
        auto in = std::make_shared<std::ifstream>(*file, std::ios::binary);
        std::error_code ec;
        const auto size = fs::file_size(*file, ec);
        // Both the open and the size lookup must succeed, so a file gone between pendingFile and
        // here is answered 404.
        if (!*in || ec)
            return http::sendFailure(res,
                                     {ErrorKind::NotFound, "The file of " + name + " is missing from Manual_Review."});
        res.set_header("Content-Disposition", "inline; filename=\"document.pdf\"");
        res.set_header("Accept-Ranges", "bytes");
        // Sent from the disk as it is read (a range when one is asked for), never held whole.
        res.set_content_provider(static_cast<size_t>(size), "application/pdf",
                                 [in](size_t offset, size_t length, httplib::DataSink& sink) {
                                     char buf[64 * 1024];
                                     // clear() resets the end-of-file and fail flags left by an
                                     // earlier read. Without it, seekg and read would do nothing,
                                     // and a second range starting at 0 after reading to the end
                                     // would get no bytes.
                                     in->clear();
                                     in->seekg(static_cast<std::streamoff>(offset));
                                     // Each call sends at most 64 KiB, and the library calls again
                                     // with the next offset until the range is sent. A 150 KiB
                                     // file therefore takes three calls: 64, 64 and 22 KiB.
                                     const auto want = static_cast<std::streamsize>(std::min(length, sizeof buf));
                                     in->read(buf, want);
                                     // Cut short (the file shrank meanwhile): the answer ends.
                                     if (in->gcount() <= 0) return false;
                                     return sink.write(buf, static_cast<size_t>(in->gcount()));
                                 });
    });
}
