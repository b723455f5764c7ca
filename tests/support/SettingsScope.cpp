/*
 * Redirects process-wide state, an environment variable, for the life of an object. Both classes
 * save the old value in the initialiser list, before the constructor body changes it, with nullopt
 * for a variable that was unset, so that the destructor can unset it again. Scopes on the same
 * variable must therefore end in reverse order.
 */
#include "tests/support/SettingsScope.h"

#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "platform/ulmix/Settings.h"

namespace {

std::optional<std::string> GetEnv(const char* name) {
    const char* v = std::getenv(name);
    return v ? std::optional<std::string>(v) : std::nullopt;
}

void SetEnv(const char* name, const std::optional<std::string>& value) {
    if (value)
        ::setenv(name, value->c_str(), 1);
    else
        ::unsetenv(name);
}

}  // namespace

ScopedSettings::ScopedSettings(std::string_view ini) : m_previous(GetEnv("QUORVEL_SETTINGS")) {
    static std::atomic<int> counter{0};
    auto folder = std::filesystem::temp_directory_path() /
                  ("quorvel-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    // Process ids are reused, so a folder of this name may remain from an earlier run.
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    m_folder = folder.string();
    m_path = (folder / "settings.ini").string();
    Write(ini);
    SetEnv("QUORVEL_SETTINGS", m_path);
    Settings::Reload();
}

ScopedSettings::~ScopedSettings() {
    SetEnv("QUORVEL_SETTINGS", m_previous);
    std::error_code ec;
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::filesystem::remove_all(m_folder, ec);
    Settings::Reload();
}

void ScopedSettings::Write(std::string_view ini) {
    std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + m_path);
    out << ini;
    // Closing flushes the text, so that the reload finds it in the file.
    out.close();
    Settings::Reload();
}

ScopedEnvironment::ScopedEnvironment(const char* name, std::optional<std::string> value)
    : m_name(name), m_previous(GetEnv(name)) {
    SetEnv(name, value);
}

ScopedEnvironment::~ScopedEnvironment() { SetEnv(m_name.c_str(), m_previous); }
