#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <vector>

class OllamaRuntime;

// Which Ollama server the backend talks to. This machine's (http://127.0.0.1:11434) unless
// the user names another one explicitly: on the command line, in VELLUMAR_OLLAMA_URL, or
// as the saved setting. Nothing picks a remote address by itself.
class OllamaAddress {
public:
    struct Choice {
        std::string url;
        std::string source; // "command_line", "environment", "setting" or "default"
        bool remote = false;
    };

    // The settings key the user's choice is saved under.
    static constexpr const char* kSettingKey = "ollama_url";

    // First match wins: commandLine, environment, saved, the loopback default. An unusable
    // environment value or saved setting is skipped with a line in `warnings`; an unusable
    // command-line value is the caller's error (checked before).
    static Choice resolve(const std::string& commandLine, const std::string& environment,
                          const std::optional<std::string>& saved, std::vector<std::string>* warnings);

    // The plain statement for the log and the screens when the address is another machine.
    static std::string remoteNotice(const std::string& url);

    explicit OllamaAddress(Choice initial) : _choice(std::move(initial)) {}
    Choice current() const;
    void set(Choice choice);

private:
    mutable std::mutex _mutex;
    Choice _choice;
};
