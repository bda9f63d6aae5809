/*
 * Talks to the session's Secret Service directly through libsecret, apart from the code under
 * test: a lookup by attribute, a lock of the default collection and a disconnect. GLib objects and
 * errors are held by small RAII wrappers. Each early return in lockDefaultCollection therefore
 * frees whatever was obtained so far.
 */
#include "support/SecretServiceProbe.h"

#include <libsecret/secret.h>

#include <memory>

namespace orv::test {

namespace {

struct ServiceDeleter {
    void operator()(SecretService* service) const { g_object_unref(service); }
};
struct CollectionDeleter {
    void operator()(SecretCollection* collection) const { g_object_unref(collection); }
};
struct ListDeleter {
    void operator()(GList* list) const { g_list_free(list); }
};

// Collects a GError through its out-parameter and frees it on scope exit.
class ErrorSlot {
public:
    ErrorSlot() = default;
    ErrorSlot(const ErrorSlot&) = delete;
    ErrorSlot& operator=(const ErrorSlot&) = delete;
    ~ErrorSlot() {
        if (m_raw != nullptr)
            g_error_free(m_raw);
    }
    GError** out() { return &m_raw; }
    std::string message() const { return m_raw != nullptr ? m_raw->message : ""; }

private:
    GError* m_raw = nullptr;
};

} // namespace

std::optional<std::string> secretLabelForTarget(const std::string& target) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    // The table stores the pointers without owning them, so `target` has to outlive the search;
    // the table is unreffed right after it.
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    GError* error = nullptr;
    // A null service lets libsecret use the default one; when several items match, only the first
    // list entry's label is read.
    GList* items = secret_service_search_sync(nullptr, nullptr, attributes, SECRET_SEARCH_ALL,
                                              nullptr, &error);
    g_hash_table_unref(attributes);
    if (error != nullptr) {
        g_error_free(error);
        return std::nullopt;
    }
    std::optional<std::string> label;
    if (items != nullptr) {
        gchar* text = secret_item_get_label(SECRET_ITEM(items->data));
        // A found item without a label gives an empty string, which keeps a present item distinct
        // from std::nullopt, meaning no match or an error.
        label = text != nullptr ? text : "";
        g_free(text);
    }
    g_list_free_full(items, g_object_unref);
    return label;
}

std::string lockDefaultCollection() {
    ErrorSlot serviceError;
    std::unique_ptr<SecretService, ServiceDeleter> service(
        secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, serviceError.out()));
    if (!service)
        return "no Secret Service: " + serviceError.message();
    ErrorSlot aliasError;
    std::unique_ptr<SecretCollection, CollectionDeleter> collection(
        secret_collection_for_alias_sync(service.get(), SECRET_COLLECTION_DEFAULT,
                                         SECRET_COLLECTION_NONE, nullptr, aliasError.out()));
    if (!collection)
        return "no default collection to lock: " + aliasError.message();
    // The list only borrows the collection pointer: g_list_free releases the node, and the
    // collection is unreffed by its own holder.
    std::unique_ptr<GList, ListDeleter> objects(g_list_append(nullptr, collection.get()));
    ErrorSlot lockError;
    const gint locked =
        secret_service_lock_sync(service.get(), objects.get(), nullptr, nullptr, lockError.out());
    if (locked != 1)
        return "the default collection did not lock: " + lockError.message();
    return {};
}

void forgetSecretService() {
    secret_service_disconnect();
}

} // namespace orv::test
