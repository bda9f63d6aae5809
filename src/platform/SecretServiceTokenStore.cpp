/*
 * Keeps each key's value as one Secret Service item through libsecret's blocking calls, tagging
 * every item with a single "target" attribute built from the key so that lookup and deletion find
 * it again by that attribute alone. The small deleters and the error slot release the GLib
 * objects, lists and errors that each call hands back, on every return path. The two static checks
 * ask libsecret for the service anew on each call, while save, load and remove all go through the
 * one shared schema. Storing names the default collection, whereas lookup and deletion search by
 * attributes without naming one.
 */
#include "platform/SecretServiceTokenStore.h"

#include <libsecret/secret.h>
#include <spdlog/spdlog.h>

#include <memory>

namespace orv::platform {

namespace {

// The pointer owns the one reference returned by secret_value_new or by a lookup, and drops it
// when it goes out of scope.
struct ValueDeleter {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueDeleter>;

// The _sync getters return a reference that the caller owns, and g_object_unref gives it back.
struct ServiceDeleter {
    void operator()(SecretService* service) const { g_object_unref(service); }
};
using ServicePtr = std::unique_ptr<SecretService, ServiceDeleter>;

struct CollectionDeleter {
    void operator()(SecretCollection* collection) const { g_object_unref(collection); }
};
using CollectionPtr = std::unique_ptr<SecretCollection, CollectionDeleter>;

// Frees only the list cells and not their elements, because the collection put in the list is
// still owned by its CollectionPtr.
struct ListDeleter {
    void operator()(GList* list) const { g_list_free(list); }
};
using ListPtr = std::unique_ptr<GList, ListDeleter>;

// Collects a GError through its out-parameter and frees it on scope exit.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    // GLib requires the GError to be null when a call receives it; storageProblem reuses one slot
    // for a second call only after checking that nothing was set.
    GError** out() { return &m_raw; }
    bool isSet() const { return m_raw != nullptr; }
    // Gives empty text when no error was set, so a log line for a call that failed without a
    // GError is still well formed.
    const char* message() const { return m_raw != nullptr ? m_raw->message : ""; }
    ~ErrorSlot() {
        if (m_raw != nullptr)
            g_error_free(m_raw);
    }

private:
    GError* m_raw = nullptr;
};

// A function-local static, so its address stays valid across every libsecret call. The entry with
// a null name ends the attribute list, and with SECRET_SCHEMA_NONE the schema's name is matched as
// well as "target".
const SecretSchema* schema() {
    static const SecretSchema schema = {
        "org.orv.OrvLauncher.Token",
        SECRET_SCHEMA_NONE,
        {{"target", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
        0,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr,
        nullptr};
    return &schema;
}

// For example, the key "abc" becomes "OrvLauncher:abc", which serves both as the item's label and
// as its "target" value.
std::string targetName(const std::string& key) {
    return "OrvLauncher:" + key;
}

// For example, "no session could be opened" becomes "no session could be opened: " followed by
// GLib's message; without a set error the text comes back unchanged.
std::string withCause(std::string problem, const ErrorSlot& error) {
    if (error.isSet())
        problem += std::string(": ") + error.message();
    return problem;
}

// On a desktop this shows the keyring's password prompt and waits for the player; where nobody
// can be asked, the service answers at once that nothing was unlocked.
std::optional<std::string> unlockProblem(SecretService* service, SecretCollection* collection) {
    // The unlock call takes a list of objects, and this one-element list points at the collection
    // without owning it.
    ListPtr objects(g_list_append(nullptr, collection));
    ErrorSlot error;
    // The result is how many objects were unlocked, so 0 with no error means nobody unlocked the
    // collection.
    const gint unlocked =
        secret_service_unlock_sync(service, objects.get(), nullptr, nullptr, error.out());
    if (unlocked > 0 && !error.isSet())
        return std::nullopt;
    return withCause("the default collection is locked and could not be unlocked", error);
}

} // namespace

bool SecretServiceTokenStore::isAvailable() {
    ErrorSlot error;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    return service != nullptr && !error.isSet();
}

std::optional<std::string> SecretServiceTokenStore::storageProblem() {
    ErrorSlot error;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_OPEN_SESSION, nullptr, error.out()));
    if (!service || error.isSet())
        return withCause("no session could be opened", error);
    // SECRET_COLLECTION_NONE only looks the alias up. A missing default collection comes back as
    // null with no error, which the second check below tells apart from a failed lookup.
    CollectionPtr collection(secret_collection_for_alias_sync(
        service.get(), SECRET_COLLECTION_DEFAULT, SECRET_COLLECTION_NONE, nullptr, error.out()));
    if (error.isSet())
        return withCause("the default collection could not be looked up", error);
    if (!collection)
        return "no default collection";
    // An unlocked collection needs nothing more; only a locked one leads to unlockProblem and its
    // possible prompt.
    if (!secret_collection_get_locked(collection.get()))
        return std::nullopt;
    return unlockProblem(service.get(), collection.get());
}

bool SecretServiceTokenStore::save(const std::string& key, const std::string& value) {
    const std::string target = targetName(key);
    // The explicit size keeps any embedded zero bytes in the value, and the pointer releases the
    // value once the store call has taken it.
    ValuePtr secret(
        secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain"));
    ErrorSlot error;
    // The variadic attribute list is name/value pairs ended by nullptr, and the target doubles as
    // the item's label.
    const gboolean stored = secret_password_store_binary_sync(
        schema(), SECRET_COLLECTION_DEFAULT, target.c_str(), secret.get(), nullptr, error.out(),
        "target", target.c_str(), nullptr);
    if (!stored || error.isSet()) {
        spdlog::error("Secret Service: storing {} failed: {}", target, error.message());
        return false;
    }
    return true;
}

std::optional<std::string> SecretServiceTokenStore::load(const std::string& key) {
    const std::string target = targetName(key);
    ErrorSlot error;
    // Returns null both when nothing matches and on failure, so the error slot is checked first to
    // tell the two apart.
    ValuePtr secret(secret_password_lookup_binary_sync(schema(), nullptr, error.out(), "target",
                                                       target.c_str(), nullptr));
    if (error.isSet()) {
        spdlog::error("Secret Service: reading {} failed: {}", target, error.message());
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt; // never saved: not an error
    gsize length = 0;
    // The bytes belong to secret and are copied into the string before secret is released on
    // return; the length also keeps any zero bytes.
    const gchar* bytes = secret_value_get(secret.get(), &length);
    return std::string(bytes, length);
}

bool SecretServiceTokenStore::remove(const std::string& key) {
    const std::string target = targetName(key);
    ErrorSlot error;
    // FALSE without an error only means there was nothing to delete.
    secret_password_clear_sync(schema(), nullptr, error.out(), "target", target.c_str(), nullptr);
    if (error.isSet()) {
        spdlog::error("Secret Service: deleting {} failed: {}", target, error.message());
        return false;
    }
    return true;
}

} // namespace orv::platform
