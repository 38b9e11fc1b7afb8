#include "ollama/ollama_platform.h"

#include <algorithm>
#include <cctype>

namespace ollama_platform {

bool passesToServe(const std::string& variableName) {
    std::string name = variableName;
    // Windows compares variable names without regard to case.
    std::transform(name.begin(), name.end(), name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return name != "VELLUMAR_API_TOKEN" && name != "OLLAMA_HOST";
}

} // namespace ollama_platform
