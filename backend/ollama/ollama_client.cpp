#include "ollama/ollama_client.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

using nlohmann::json;
using namespace std::chrono;

namespace {

constexpr const char* kDefaultUrl = "http://127.0.0.1:11434";

// Each call gets its own client with keep-alive off, so no connection is shared. Connecting is
// limited to 2 s and writing to 30 s. The read timeout is split into seconds and microseconds, so
// 1500 ms becomes 1 s plus 500000 µs, and anything below 1 ms is raised to 1 ms.
std::unique_ptr<httplib::Client> makeClient(const std::string& baseUrl, milliseconds readTimeout) {
    auto client = std::make_unique<httplib::Client>(baseUrl);
    client->set_connection_timeout(2, 0);
    const auto ms = std::max<long long>(readTimeout.count(), 1);
    client->set_read_timeout(static_cast<time_t>(ms / 1000), static_cast<time_t>((ms % 1000) * 1000));
    client->set_write_timeout(30, 0);
    client->set_keep_alive(false);
    return client;
}

// Uses Ollama's {"error": "..."} text when present; any other body, including one that is not
// JSON, is cut to its first 200 characters.
std::string errorText(const std::string& body) {
    try {
        auto j = json::parse(body);
        if (j.is_object() && j.contains("error") && j["error"].is_string()) return j["error"].get<std::string>();
    } catch (const std::exception&) {
    }
    return body.substr(0, 200);
}

[[noreturn]] void throwTransport(const std::string& baseUrl, httplib::Error error, milliseconds timeout,
                                 steady_clock::duration elapsed) {
    if (error == httplib::Error::Connection) {
        throw OllamaError(OllamaError::Kind::Unreachable, "Ollama is not reachable at " + baseUrl);
    }
    // A read error counts as a timeout only when it came within 50 ms of the allowed time; an
    // earlier read failure is reported as a failed connection with httplib's error text.
    if (error == httplib::Error::Read && elapsed + milliseconds(50) >= timeout) {
        throw OllamaError(OllamaError::Kind::Timeout, "Ollama did not answer within " +
                                                          std::to_string(duration_cast<seconds>(timeout).count()) +
                                                          " s");
    }
    if (error == httplib::Error::Canceled) throw OllamaError(OllamaError::Kind::Cancelled, "Ollama request cancelled");
    throw OllamaError(OllamaError::Kind::Unreachable,
                      "Connection to Ollama at " + baseUrl + " failed: " + httplib::to_string(error));
}

[[noreturn]] void throwStatus(int status, const std::string& body, const std::string& model) {
    const auto text = errorText(body);
    // A 404 means a missing model only when a model was named; tags names none, so its 404 is a
    // plain Http error.
    if (status == 404 && !model.empty()) {
        throw OllamaError(OllamaError::Kind::ModelMissing,
                          "Model '" + model + "' is not installed in Ollama (" + text + ")", status);
    }
    throw OllamaError(OllamaError::Kind::Http, "Ollama answered HTTP " + std::to_string(status) + ": " + text, status);
}

} // namespace

bool isLoopbackHttpUrl(const std::string& url) {
    static const std::string prefixes[] = {"http://127.0.0.1", "http://localhost", "http://[::1]"};
    for (const auto& p : prefixes) {
        if (url.rfind(p, 0) == 0) {
            const auto rest = url.substr(p.size());
            if (rest.empty() || rest[0] == ':' || rest[0] == '/') return true;
        }
    }
    return false;
}

std::string OllamaClient::defaultBaseUrl() { return kDefaultUrl; }

std::string normaliseOllamaUrl(const std::string& text, std::string* error) {
    auto fail = [error](const std::string& why) {
        if (error) *error = why;
        return std::string();
    };
    std::string s = text;
    s.erase(0, s.find_first_not_of(" \t\r\n"));
    s.erase(s.find_last_not_of(" \t\r\n") + 1);
    if (s.empty()) return fail("The Ollama address is empty.");
    std::string lower = s;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    // Only the scheme is compared in lower case; the host keeps the letters it was typed with, and
    // text without "://" is taken whole as host and port.
    if (const auto scheme = lower.find("://"); scheme != std::string::npos) {
        // The text before "://" must be exactly "http" in any letter case, so https is refused.
        if (lower.compare(0, scheme, "http") != 0)
            return fail("Only http:// addresses are supported for Ollama (got " + s.substr(0, scheme) + "://).");
        s = s.substr(scheme + 3);
    }
    while (!s.empty() && s.back() == '/') s.pop_back();
    // Once trailing slashes are removed, any path, query, fragment, user info, space or backslash
    // is refused.
    if (s.find_first_of("/?#@ \\") != std::string::npos)
        return fail("The Ollama address must be a host and port only, like http://gpu-box:11434.");
    std::string host;
    std::string port;
    // A bracketed IPv6 host keeps its brackets and may hold only hex digits, colons and dots; a
    // port is allowed only after a colon directly following "]".
    if (!s.empty() && s[0] == '[') {
        const auto close = s.find(']');
        if (close == std::string::npos) return fail("Unclosed [ in the Ollama address.");
        host = s.substr(0, close + 1);
        const auto inner = host.substr(1, host.size() - 2);
        if (inner.empty() || inner.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos)
            return fail("Invalid IPv6 address in the Ollama address.");
        const auto rest = s.substr(close + 1);
        if (!rest.empty()) {
            if (rest[0] != ':') return fail("Invalid Ollama address.");
            port = rest.substr(1);
        }
    } else {
        // The first colon splits the host from the port, so an unbracketed IPv6 address fails the
        // host check or the port check.
        const auto colon = s.find(':');
        host = s.substr(0, colon);
        if (colon != std::string::npos) port = s.substr(colon + 1);
        const bool valid = !host.empty() && host.size() <= 253 && host.front() != '-' && host.front() != '.' &&
                           host.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.-") ==
                               std::string::npos;
        if (!valid) return fail("Invalid host name in the Ollama address.");
    }
    if (port.empty()) port = "11434";
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) < 1 ||
        std::stoi(port) > 65535)
        return fail("Invalid port in the Ollama address (1 to 65535).");
    return "http://" + host + ":" + std::to_string(std::stoi(port));
}

OllamaClient::OllamaClient(std::string baseUrl) : _baseUrl(std::move(baseUrl)) {
    while (!_baseUrl.empty() && _baseUrl.back() == '/') _baseUrl.pop_back();
}

seconds OllamaClient::timeoutForPrompt(std::size_t promptChars) {
    // A cold model load takes tens of seconds; after that roughly 1 s per 500 characters on a
    // laptop CPU is generous. The cap keeps a hung service from holding the watcher forever.
    const auto s = 60 + static_cast<long long>(promptChars / 500);
    // For example, 30,000 characters give 60 + 60 = 120 s, and from 270,000 characters on the
    // result stays at 600 s.
    return seconds(std::min<long long>(s, 600));
}

std::optional<std::string> OllamaClient::version(milliseconds timeout) const {
    auto client = makeClient(_baseUrl, timeout);
    // The connection wait is replaced by at most 999 ms, so probing an absent server fails quickly
    // even when the read timeout is long.
    client->set_connection_timeout(0, static_cast<time_t>(std::min<long long>(timeout.count(), 999) * 1000));
    auto res = client->Get("/api/version");
    // Any transport failure, non-200 status or unparsable body gives nullopt; a JSON answer
    // without a version string gives "unknown".
    if (!res || res->status != 200) return std::nullopt;
    try {
        auto j = json::parse(res->body);
        if (j.is_object() && j.contains("version") && j["version"].is_string()) return j["version"].get<std::string>();
        return std::string("unknown");
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::vector<OllamaModelInfo> OllamaClient::tags(milliseconds timeout) const {
    auto client = makeClient(_baseUrl, timeout);
    const auto started = steady_clock::now();
    auto res = client->Get("/api/tags");
    if (!res) throwTransport(_baseUrl, res.error(), timeout, steady_clock::now() - started);
    if (res->status != 200) throwStatus(res->status, res->body, {});
    std::vector<OllamaModelInfo> out;
    try {
        auto j = json::parse(res->body);
        // A missing "models" list gives an empty result; entries that are not objects or have no
        // name are skipped, and the "model" field is used when "name" is absent.
        for (const auto& m : j.value("models", json::array())) {
            if (!m.is_object()) continue;
            OllamaModelInfo info;
            info.name = m.value("name", m.value("model", std::string()));
            if (info.name.empty()) continue;
            if (m.contains("size") && m["size"].is_number()) info.size = m["size"].get<std::int64_t>();
            if (m.contains("details") && m["details"].is_object()) {
                const auto& d = m["details"];
                if (d.contains("family") && d["family"].is_string()) info.family = d["family"].get<std::string>();
                if (d.contains("families") && d["families"].is_array()) {
                    for (const auto& f : d["families"]) {
                        if (f.is_string()) info.families.push_back(f.get<std::string>());
                    }
                }
            }
            out.push_back(std::move(info));
        }
    } catch (const json::exception& e) {
        throw OllamaError(OllamaError::Kind::BadResponse,
                          std::string("Unreadable model list from Ollama: ") + e.what());
    }
    return out;
}

std::vector<std::string> OllamaClient::capabilities(const std::string& model) const {
    std::vector<std::string> caps;
    try {
        // Any OllamaError, including a missing model, yields an empty list instead of an error;
        // the call always has 5 s.
        auto j = postJson("/api/show", json{{"model", model}}, milliseconds(5000), model);
        for (const auto& c : j.value("capabilities", json::array())) {
            if (c.is_string()) caps.push_back(c.get<std::string>());
        }
    } catch (const OllamaError&) {
    }
    return caps;
}

json OllamaClient::postJson(const std::string& path, const json& body, milliseconds timeout,
                            const std::string& model) const {
    auto client = makeClient(_baseUrl, timeout);
    const auto started = steady_clock::now();
    // The replace handler substitutes invalid UTF-8 instead of throwing, so text with broken bytes
    // can still be sent.
    auto res = client->Post(path, body.dump(-1, ' ', false, json::error_handler_t::replace), "application/json");
    if (!res) throwTransport(_baseUrl, res.error(), timeout, steady_clock::now() - started);
    if (res->status != 200) throwStatus(res->status, res->body, model);
    try {
        auto j = json::parse(res->body);
        if (!j.is_object()) throw OllamaError(OllamaError::Kind::BadResponse, "Ollama answered with no JSON object");
        // A 200 answer can still carry an error field; it is thrown as an Http error with that
        // status.
        if (j.contains("error") && j["error"].is_string()) {
            throw OllamaError(OllamaError::Kind::Http, "Ollama error: " + j["error"].get<std::string>(), res->status);
        }
        return j;
    } catch (const json::exception& e) {
        throw OllamaError(OllamaError::Kind::BadResponse, std::string("Unreadable answer from Ollama: ") + e.what());
    }
}

std::string OllamaClient::generate(const std::string& model, const std::string& prompt, const json& format,
                                   const std::vector<std::string>& images, std::optional<seconds> timeout,
                                   const std::string& system) const {
    json body{{"model", model}, {"prompt", prompt}, {"stream", false}};
    if (!system.empty()) body["system"] = system;
    if (!format.is_null()) body["format"] = format;
    if (!images.empty()) body["images"] = images;
    // Extraction wants repeatable answers.
    body["options"] = json{{"temperature", 0}};
    const auto t = timeout.value_or(timeoutForPrompt(prompt.size() + system.size()));
    auto j = postJson("/api/generate", body, duration_cast<milliseconds>(t), model);
    if (!j.contains("response") || !j["response"].is_string()) {
        throw OllamaError(OllamaError::Kind::BadResponse, "Ollama's answer has no response text");
    }
    return j["response"].get<std::string>();
}

std::string OllamaClient::chat(const std::string& model, const std::vector<ChatMessage>& messages, const json& format,
                               std::optional<seconds> timeout) const {
    json msgs = json::array();
    std::size_t chars = 0;
    for (const auto& m : messages) {
        msgs.push_back(json{{"role", m.role}, {"content", m.content}});
        // Only message content counts toward the default timeout.
        chars += m.content.size();
    }
    json body{{"model", model}, {"messages", msgs}, {"stream", false}};
    if (!format.is_null()) body["format"] = format;
    const auto t = timeout.value_or(timeoutForPrompt(chars));
    auto j = postJson("/api/chat", body, duration_cast<milliseconds>(t), model);
    if (!j.contains("message") || !j["message"].is_object() || !j["message"].contains("content") ||
        !j["message"]["content"].is_string()) {
        throw OllamaError(OllamaError::Kind::BadResponse, "Ollama's chat answer has no message");
    }
    return j["message"]["content"].get<std::string>();
}

void OllamaClient::pull(const std::string& model, const std::function<bool(const PullProgress&)>& onProgress) const {
    // Layers download one after another; a quiet minute means the transfer is stuck.
    auto client = makeClient(_baseUrl, minutes(2));
    httplib::Request req;
    req.method = "POST";
    req.path = "/api/pull";
    req.body = json{{"model", model}, {"stream", true}}.dump();
    req.set_header("Content-Type", "application/json");

    std::string pending;
    std::string streamError;
    bool sawSuccess = false;
    bool cancelled = false;
    // Holds the bytes completed and the total for each layer digest, in the order the layers first
    // appeared.
    std::vector<std::pair<std::string, std::pair<std::int64_t, std::int64_t>>> layers;
    int status = 0;
    std::string errorBody;

    // Blank lines, lines that are not JSON and non-object values are skipped; an error line stops
    // the stream and is kept for the checks after send.
    auto handleLine = [&](const std::string& line) -> bool {
        if (line.find_first_not_of(" \t\r") == std::string::npos) return true;
        json j;
        try {
            j = json::parse(line);
        } catch (const json::exception&) {
            return true; // a torn or foreign line; the next one carries the state again
        }
        if (!j.is_object()) return true;
        if (j.contains("error") && j["error"].is_string()) {
            streamError = j["error"].get<std::string>();
            return false;
        }
        PullProgress p;
        p.status = j.value("status", std::string());
        if (j.contains("digest") && j["digest"].is_string() && j.contains("total") && j["total"].is_number()) {
            const auto digest = j["digest"].get<std::string>();
            const auto total = j["total"].get<std::int64_t>();
            const auto done = j.contains("completed") && j["completed"].is_number() ? j["completed"].get<std::int64_t>()
                                                                                    : std::int64_t(0);
            auto it = std::find_if(layers.begin(), layers.end(), [&](const auto& l) { return l.first == digest; });
            if (it == layers.end()) {
                layers.push_back({digest, {done, total}});
            } else {
                // A layer's completed bytes never go backward, so the sum passed to the callback
                // does not shrink because one layer reports less.
                it->second = {std::max(it->second.first, done), total};
            }
        }
        // Progress sums every layer seen so far: layer A at 100 of 400 bytes and layer B at 0 of
        // 200 give 100 of 600.
        for (const auto& l : layers) {
            p.completedBytes += l.second.first;
            p.totalBytes += l.second.second;
        }
        if (p.status == "success") {
            sawSuccess = true;
            // On "success" the completed count is set to the total, even if the last byte counts
            // lagged behind.
            p.completedBytes = p.totalBytes;
        }
        if (onProgress && !onProgress(p)) {
            cancelled = true;
            return false;
        }
        return true;
    };

    req.response_handler = [&](const httplib::Response& r) {
        status = r.status;
        return true;
    };
    req.content_receiver = [&](const char* data, size_t len, uint64_t, uint64_t) -> bool {
        // A non-200 answer is not read as progress; it is kept for the error message until it
        // reaches 64 KB, and then reading stops.
        if (status != 200) {
            errorBody.append(data, len);
            return errorBody.size() < 64 * 1024;
        }
        pending.append(data, len);
        std::size_t pos;
        // A chunk can split a line, so only complete lines are handled and the remainder waits in
        // pending for the next chunk.
        while ((pos = pending.find('\n')) != std::string::npos) {
            auto line = pending.substr(0, pos);
            pending.erase(0, pos + 1);
            if (!handleLine(line)) return false;
        }
        return true;
    };

    httplib::Response res;
    httplib::Error error = httplib::Error::Success;
    const auto started = steady_clock::now();
    const bool ok = client->send(req, res, error);
    // The outcome is checked in this order: a cancel by the callback, an error line in the stream,
    // a failure before any status arrived, a non-200 status, then a last line that had no newline.
    if (cancelled) throw OllamaError(OllamaError::Kind::Cancelled, "Pull of " + model + " cancelled");
    if (!streamError.empty()) {
        const bool missing =
            streamError.find("not exist") != std::string::npos || streamError.find("not found") != std::string::npos;
        throw OllamaError(missing ? OllamaError::Kind::ModelMissing : OllamaError::Kind::Http,
                          "Pulling " + model + " failed: " + streamError);
    }
    // A status of 0 means no response head arrived, so the failure is reported as a transport
    // error.
    if (!ok && status == 0) throwTransport(_baseUrl, error, minutes(2), steady_clock::now() - started);
    if (status != 200) throwStatus(status, errorBody, {});
    // The stream may end without a final newline, so the leftover text is handled as a last line,
    // which can still report an error or success.
    if (!pending.empty()) handleLine(pending);
    if (!streamError.empty())
        throw OllamaError(OllamaError::Kind::Http, "Pulling " + model + " failed: " + streamError);
    // A stream that ends without ever reporting "success" is treated as incomplete.
    if (!sawSuccess) {
        throw OllamaError(OllamaError::Kind::BadResponse, "Pull of " + model + " ended before Ollama reported success");
    }
}

std::vector<std::vector<float>> OllamaClient::embed(const std::string& model, const std::vector<std::string>& inputs,
                                                    std::optional<seconds> timeout) const {
    std::size_t chars = 0;
    for (const auto& s : inputs) chars += s.size();
    const auto t = timeout.value_or(timeoutForPrompt(chars));
    // One request embeds all inputs, with a timeout scaled by their total length.
    auto j = postJson("/api/embed", json{{"model", model}, {"input", inputs}}, duration_cast<milliseconds>(t), model);
    std::vector<std::vector<float>> out;
    try {
        // A missing embeddings field or a non-numeric value throws a json exception, which is
        // reported as BadResponse.
        for (const auto& row : j.at("embeddings")) {
            std::vector<float> v;
            v.reserve(row.size());
            for (const auto& x : row) v.push_back(x.get<float>());
            out.push_back(std::move(v));
        }
    } catch (const json::exception& e) {
        throw OllamaError(OllamaError::Kind::BadResponse,
                          std::string("Unreadable embeddings from Ollama: ") + e.what());
    }
    // Each input must get exactly one vector, so a list that is too short or too long is refused.
    if (out.size() != inputs.size()) {
        throw OllamaError(OllamaError::Kind::BadResponse, "Ollama returned " + std::to_string(out.size()) +
                                                              " embeddings for " + std::to_string(inputs.size()) +
                                                              " inputs");
    }
    return out;
}
