// Settings for one test: writes a settings file into a fresh folder of its own and points
// QUORVEL_SETTINGS at it for the lifetime of the object; the previous value comes back and
// the folder is removed at the end. Tests may put other files (logs, locale folders) into
// Folder().
#pragma once

#include <optional>
#include <string>
#include <string_view>

class ScopedSettings {
public:
    explicit ScopedSettings(std::string_view ini = "");
    ~ScopedSettings();
    ScopedSettings(const ScopedSettings&) = delete;
    ScopedSettings& operator=(const ScopedSettings&) = delete;

    // Replaces the file's content (UTF-8) and makes the next query read it.
    void Write(std::string_view ini);
    const std::string& Path() const { return m_path; }
    // The test's own folder, without a trailing separator.
    const std::string& Folder() const { return m_folder; }

private:
    std::string m_folder;
    std::string m_path;
    std::optional<std::string> m_previous;
};

// Sets an environment variable (or removes it, for nullopt) for a scope.
class ScopedEnvironment {
public:
    ScopedEnvironment(const char* name, std::optional<std::string> value);
    ~ScopedEnvironment();
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

private:
    std::string m_name;
    std::optional<std::string> m_previous;
};
