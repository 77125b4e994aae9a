#include "platform/credential_store.h"

#include "base/utf8.h"

#include <libsecret/secret.h>

#include <fmt/format.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace ostley::platform {

namespace {

// Items are found by their two attributes alone, so entries stored by another build of the program
// under a different schema name still match.
SecretSchema const* credential_schema()
{
    static SecretSchema const schema = {
        "ai.nestrel.ostley.Credential",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct ErrorFree {
    void operator()(GError* e) const { g_error_free(e); }
};
using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

struct TableUnref {
    void operator()(GHashTable* t) const { g_hash_table_unref(t); }
};
using TablePtr = std::unique_ptr<GHashTable, TableUnref>;

struct ValueUnref {
    void operator()(SecretValue* v) const { secret_value_unref(v); }
};
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

struct ItemListFree {
    void operator()(GList* l) const { g_list_free_full(l, g_object_unref); }
};
using ItemListPtr = std::unique_ptr<GList, ItemListFree>;

// The attribute table borrows the texts of `service` and `account`, which must outlive it.
TablePtr attributes(std::string const& service, std::string const& account)
{
    TablePtr table(g_hash_table_new(g_str_hash, g_str_equal));
    g_hash_table_insert(table.get(), const_cast<char*>("service"), const_cast<char*>(service.c_str()));
    g_hash_table_insert(table.get(), const_cast<char*>("account"), const_cast<char*>(account.c_str()));
    return table;
}

CredentialError from_gerror(GError const* error)
{
    std::string message = error && error->message ? error->message : "unknown error";
    if (error && error->domain == SECRET_ERROR && error->code == SECRET_ERROR_NO_SUCH_OBJECT)
        return { .kind = CredentialError::Kind::NoEntry };
    // A store that cannot be reached, or that stays locked, is an access failure rather than a
    // failure of the call itself.
    if (error && ((error->domain == SECRET_ERROR && error->code == SECRET_ERROR_IS_LOCKED) || error->domain == G_DBUS_ERROR || error->domain == G_IO_ERROR))
        return { .kind = CredentialError::Kind::NoStorageAccess, .detail = std::move(message) };
    return { .kind = CredentialError::Kind::PlatformFailure, .detail = std::move(message) };
}

// libsecret's blocking calls each spin a private main context; taking turns keeps two threads from
// racing to set up the shared service connection, and is the one lock in front of the store.
std::mutex& store_mutex()
{
    static std::mutex mutex;
    return mutex;
}

// Runs one call of the store on a thread of its own and waits for it at most `limit`. A call that has
// to unlock the keyring first waits on its prompt for as long as nobody answers it, and libsecret's
// blocking calls cannot be cancelled while a prompt is open; such a call is left to end whenever the
// keyring answers, and the caller hears that it did not answer.
template<typename T, typename Work>
CredentialResult<T> within_limit(std::chrono::milliseconds limit, Work work)
{
    struct Shared {
        std::mutex mutex;
        std::condition_variable done;
        std::optional<CredentialResult<T>> result;
    };
    auto shared = std::make_shared<Shared>();
    std::thread([shared, work = std::move(work)]() mutable {
        auto result = work();
        std::lock_guard lock(shared->mutex);
        shared->result.emplace(std::move(result));
        shared->done.notify_all();
    }).detach();
    std::unique_lock lock(shared->mutex);
    if (!shared->done.wait_for(lock, limit, [&] { return shared->result.has_value(); })) {
        auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
        return std::unexpected(CredentialError { .kind = CredentialError::Kind::NoAnswer, .limit = std::uint32_t(seconds < 1 ? 1 : seconds) });
    }
    return std::move(*shared->result);
}

class SecretServiceStore final : public CredentialStore {
public:
    explicit SecretServiceStore(std::chrono::milliseconds answer_limit)
        : m_limit(answer_limit)
    {
    }

    CredentialResult<std::string> read(std::string_view service, std::string_view account) override
    {
        return within_limit<std::string>(m_limit, [service = std::string(service), account = std::string(account)] {
            return read_now(service, account);
        });
    }

    CredentialResult<void> write(std::string_view service, std::string_view account, std::string_view secret) override
    {
        return within_limit<void>(m_limit, [service = std::string(service), account = std::string(account), secret = std::string(secret)] {
            return write_now(service, account, secret);
        });
    }

    CredentialResult<void> remove(std::string_view service, std::string_view account) override
    {
        return within_limit<void>(m_limit, [service = std::string(service), account = std::string(account)] {
            return remove_now(service, account);
        });
    }

private:
    static CredentialResult<std::string> read_now(std::string_view service_name, std::string_view account_name)
    {
        std::string service(service_name);
        std::string account(account_name);
        auto table = attributes(service, account);
        std::lock_guard lock(store_mutex());
        GError* raw_error = nullptr;
        auto flags = static_cast<SecretSearchFlags>(SECRET_SEARCH_ALL | SECRET_SEARCH_UNLOCK | SECRET_SEARCH_LOAD_SECRETS);
        ItemListPtr items(secret_password_searchv_sync(credential_schema(), table.get(), flags, nullptr, &raw_error));
        ErrorPtr error(raw_error);
        if (error)
            return std::unexpected(from_gerror(error.get()));
        auto count = g_list_length(items.get());
        if (count == 0)
            return std::unexpected(CredentialError { .kind = CredentialError::Kind::NoEntry });
        if (count > 1) {
            std::string labels;
            for (GList* l = items.get(); l; l = l->next) {
                char* label = secret_retrievable_get_label(SECRET_RETRIEVABLE(l->data));
                labels += fmt::format("{}{}", labels.empty() ? "" : ", ", label ? label : "");
                g_free(label);
            }
            return std::unexpected(CredentialError { .kind = CredentialError::Kind::Ambiguous, .detail = labels, .count = count });
        }
        ValuePtr value(secret_retrievable_retrieve_secret_sync(SECRET_RETRIEVABLE(items.get()->data), nullptr, &raw_error));
        error.reset(raw_error);
        if (error)
            return std::unexpected(from_gerror(error.get()));
        if (!value)
            return std::unexpected(CredentialError { .kind = CredentialError::Kind::PlatformFailure, .detail = "the item holds no secret" });
        gsize length = 0;
        auto const* bytes = secret_value_get(value.get(), &length);
        std::string text(bytes ? bytes : "", length);
        if (!is_utf8(text))
            return std::unexpected(CredentialError { .kind = CredentialError::Kind::BadEncoding });
        return text;
    }

    static CredentialResult<void> write_now(std::string_view service_name, std::string_view account_name, std::string_view secret)
    {
        std::string service(service_name);
        std::string account(account_name);
        auto table = attributes(service, account);
        // The label is the entry's target name as other installations of the program write it.
        auto label = fmt::format("{}.{}", account, service);
        ValuePtr value(secret_value_new(secret.data(), static_cast<gssize>(secret.size()), "text/plain"));
        std::lock_guard lock(store_mutex());
        GError* raw_error = nullptr;
        secret_password_storev_binary_sync(credential_schema(), table.get(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.get(), nullptr, &raw_error);
        ErrorPtr error(raw_error);
        if (error)
            return std::unexpected(from_gerror(error.get()));
        return {};
    }

    static CredentialResult<void> remove_now(std::string_view service_name, std::string_view account_name)
    {
        std::string service(service_name);
        std::string account(account_name);
        auto table = attributes(service, account);
        std::lock_guard lock(store_mutex());
        GError* raw_error = nullptr;
        gboolean removed = secret_password_clearv_sync(credential_schema(), table.get(), nullptr, &raw_error);
        ErrorPtr error(raw_error);
        if (error)
            return std::unexpected(from_gerror(error.get()));
        if (!removed)
            return std::unexpected(CredentialError { .kind = CredentialError::Kind::NoEntry });
        return {};
    }

    std::chrono::milliseconds m_limit;
};

}

CredentialStore& system_credential_store()
{
    static SecretServiceStore store(credential_answer_limit);
    return store;
}

std::unique_ptr<CredentialStore> secret_service_store(std::chrono::milliseconds answer_limit)
{
    return std::make_unique<SecretServiceStore>(answer_limit);
}

}
