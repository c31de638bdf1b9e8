#pragma once

#include <string>
#include <vector>

namespace wa {

// Shared libraries of the system opened by name when a feature first needs
// them rather than at program start: a program linked with a library pays
// for it and everything it pulls in (loading, relocation, memory) at every
// start, used or not. They are found along the loader's usual path, as a
// linked library would be, and stay loaded for the life of the process.
class SystemLibraries {
public:
    // By soname, for example "libsndfile.so.1".
    explicit SystemLibraries(std::vector<std::string> sonames) : sonames_(std::move(sonames)) {}

    // Opens every one; false, with the loader's reason, when one cannot be.
    bool open(std::string* whyNot);
    // The address of a symbol, looked up in each library in turn; null if
    // none has it.
    void* find(const char* name) const;

    // Sets `fn` to the function of that name; false (saying which is
    // missing) when no library has it.
    template <class Fn>
    bool resolve(const char* name, Fn& fn, std::string* whyNot) const
    {
        fn = reinterpret_cast<Fn>(find(name));
        if (!fn && whyNot)
            *whyNot = sonames_.front() + " has no " + name;
        return fn != nullptr;
    }

private:
    std::vector<std::string> sonames_;
    std::vector<void*> handles_;
};

}  // namespace wa
