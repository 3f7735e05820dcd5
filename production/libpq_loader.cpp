#include "production/libpq_loader.h"

#include <dlfcn.h>

#include <string>

namespace pelmora::production {

namespace {

std::string Missing(const char* name, const std::string& why)
{
    return "the PostgreSQL client library " + std::string(name) + " is missing or unusable; install the package " +
           kLibpqPackage + " (" + why + ")";
}

std::string LoaderError()
{
    const char* why = dlerror();
    return why != nullptr ? why : "unknown error";
}

}  // namespace

Expected<Libpq> LoadLibpq(const char* name)
{
    // RTLD_LOCAL: libpq's names stay out of the lookups of other libraries.
    void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return Error{Missing(name, LoaderError())};
    Libpq pq;
    std::string lacking;
#define PELMORA_LIBPQ_RESOLVE(function)                                                           \
    pq.function = reinterpret_cast<decltype(pq.function)>(dlsym(library, #function));             \
    if (pq.function == nullptr)                                                                    \
        lacking += (lacking.empty() ? "" : ", ") + std::string(#function);
    PELMORA_LIBPQ_FUNCTIONS(PELMORA_LIBPQ_RESOLVE)
#undef PELMORA_LIBPQ_RESOLVE
    if (!lacking.empty()) {
        dlclose(library);
        return Error{Missing(name, "it lacks " + lacking)};
    }
    return pq;
}

Expected<const Libpq*> SystemLibpq()
{
    // Loaded once, by the first thread that asks; a failure is kept too, so
    // that every record gets the same message.
    static const Expected<Libpq> loaded = LoadLibpq(kLibpqName);
    if (!loaded)
        return Error{loaded.error()};
    return &*loaded;
}

}  // namespace pelmora::production
