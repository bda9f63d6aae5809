#include "support/SecretServiceProbe.h"

#include <libsecret/secret.h>

namespace orv::test {

std::optional<std::string> secretLabelForTarget(const std::string& target) {
    GHashTable* attributes = g_hash_table_new(g_str_hash, g_str_equal);
    g_hash_table_insert(attributes, const_cast<char*>("target"), const_cast<char*>(target.c_str()));
    GError* error = nullptr;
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
        label = text != nullptr ? text : "";
        g_free(text);
    }
    g_list_free_full(items, g_object_unref);
    return label;
}

} // namespace orv::test
