#include "signin/signin_records.h"

#include <cstring>

namespace ostley::signin {

void wipe_string(std::string& text) noexcept
{
    // The whole buffer, not only the current length: a shorter value or a move may leave older bytes
    // behind the terminator. explicit_bzero is not optimised away like a plain memset before a free.
    if (text.capacity() > 0)
        explicit_bzero(text.data(), text.capacity());
    text.clear();
}

SecretString::SecretString(std::string&& text)
    : m_text(std::move(text))
{
    wipe_string(text);
}

SecretString::SecretString(SecretString&& other) noexcept
{
    m_text.swap(other.m_text);
    other.wipe();
}

SecretString& SecretString::operator=(SecretString&& other) noexcept
{
    if (this != &other) {
        wipe();
        m_text.swap(other.m_text);
        other.wipe();
    }
    return *this;
}

SecretString::~SecretString()
{
    wipe();
}

void SecretString::wipe() noexcept
{
    wipe_string(m_text);
}

std::string signin_start_json(SigninStartResult const& result)
{
    return json::to_compact(result);
}

std::string device_start_json(DeviceStartResult const& result)
{
    return json::to_compact(result);
}

std::string signin_result_json(SigninResult const& result)
{
    return json::to_compact(result);
}

}
