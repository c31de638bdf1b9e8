#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <mutex>
#include <string>

#include "webaudio/AudioBackend.h"

namespace wa {
namespace {

// The running program's own file.
std::string executablePath() {
    char path[PATH_MAX];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    return n > 0 ? std::string(path, size_t(n)) : std::string();
}

std::string directoryOf(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

bool startsWith(const std::string& text, const std::string& prefix) {
    return text.size() >= prefix.size() && text.compare(0, prefix.size(), prefix) == 0;
}

// Where the module is: beside the installed program (the same place relative
// to it as the package puts them), or, for a program run from the tree it
// was built in, where that build made it. Nothing from outside (no
// environment) says where code is loaded from.
std::string modulePath() {
    const std::string exe = executablePath();
    const std::string buildTree = LIDO_BUILD_TREE;
    if (!exe.empty() && startsWith(exe, buildTree + "/")) return LIDO_AUDIO_MODULE_BUILD_PATH;
    return directoryOf(exe) + "/" + LIDO_AUDIO_MODULE_FROM_BINDIR;
}

struct Loaded {
    const AudioBackend* backend = nullptr;
    std::string whyNot;
};

Loaded load() {
    Loaded loaded;
    const std::string path = modulePath();
    // Never closed: devices made by it live until the process ends.
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = dlerror();
        loaded.whyNot = "the audio output module cannot be loaded: " + std::string(why ? why : path);
        return loaded;
    }
    auto entry = reinterpret_cast<AudioBackendEntry>(dlsym(handle, kAudioBackendEntry));
    const AudioBackend* backend = entry ? entry() : nullptr;
    if (!backend || backend->version != AudioBackend::kVersion) {
        loaded.whyNot = "the audio output module " + path + " is not this build's";
        return loaded;
    }
    loaded.backend = backend;
    return loaded;
}

}  // namespace

const AudioBackend* audioBackend(std::string* whyNot) {
    static std::once_flag once;
    static Loaded loaded;
    std::call_once(once, [] { loaded = load(); });
    if (!loaded.backend && whyNot) *whyNot = loaded.whyNot;
    return loaded.backend;
}

std::string AudioOutputRequest::describe() const {
    if (isDefault()) return "the default output";
    if (device.empty()) return api;
    if (api.empty()) return device;
    return api + ":" + device;
}

std::unique_ptr<AudioDevice> AudioDevice::openOutput(const AudioOutputRequest& request, std::string* whyNot) {
    const AudioBackend* backend = audioBackend(whyNot);
    return backend ? backend->openOutput(request, whyNot) : nullptr;
}

std::vector<std::string> AudioDevice::apiNames() {
    const AudioBackend* backend = audioBackend();
    return backend ? backend->apiNames() : std::vector<std::string>{};
}

bool AudioDevice::isApiName(const std::string& name) {
    const AudioBackend* backend = audioBackend();
    return backend && backend->isApiName(name);
}

std::vector<AudioOutputInfo> AudioDevice::listOutputs() {
    const AudioBackend* backend = audioBackend();
    return backend ? backend->listOutputs() : std::vector<AudioOutputInfo>{};
}

}  // namespace wa
