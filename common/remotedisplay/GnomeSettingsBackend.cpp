/*
 * Switches GNOME desktop settings off by running a settings program, and keeps the old values in a
 * file so that they can be put back even after a crash. SwitchOff records the value it is given
 * before it changes anything; PutBack restores a value and drops it from the record. changed_
 * holds the entries of this run, and WriteRecord turns it into the file. RecoverLeftovers must run
 * before the first SwitchOff, which replaces the file with this run's entries alone.
 */
#include "remotedisplay/GnomeSettingsBackend.h"

#include "advancedplatform/CommandRunner.h"
#include "base/CLog.h"
#include "platform/UserFolders.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

namespace RemoteDisplay {

struct CGnomeSettingsBackend::Key {
    SystemSetting setting;
    const char* schema;
    const char* name;
    const char* offValue;
};

namespace {

constexpr DWORD CommandTimeoutMs = 10000;
constexpr unsigned LogLevel = 256;

// Cuts at the first line break: "'zoom'\n" becomes "'zoom'". The quotes stay, so the value can be
// handed back to the program unchanged.
std::string TrimmedLine(const std::string& text) {
    const std::size_t end = text.find_first_of("\r\n");
    return end == std::string::npos ? text : text.substr(0, end);
}

} // namespace

CGnomeSettingsBackend::CGnomeSettingsBackend(std::string recordPath, std::string program)
    : recordPath_(std::move(recordPath)), program_(std::move(program)) {}

const CGnomeSettingsBackend::Key* CGnomeSettingsBackend::Find(SystemSetting setting) {
    // Static, so the returned pointers stay valid after the call.
    static const Key keys[] = {
        {SystemSetting::Wallpaper, "org.gnome.desktop.background", "picture-options", "'none'"},
        {SystemSetting::UiEffects, "org.gnome.desktop.interface", "enable-animations", "false"},
    };
    for (const Key& key : keys)
        if (key.setting == setting)
            return &key;
    return nullptr;
}

const CGnomeSettingsBackend::Key* CGnomeSettingsBackend::Find(const std::string& schema, const std::string& name) {
    // This list has to grow with the table above; a setting missing here would be switched off but
    // never recovered from the record.
    for (SystemSetting setting : {SystemSetting::Wallpaper, SystemSetting::UiEffects}) {
        const Key* key = Find(setting);
        if (schema == key->schema && name == key->name)
            return key;
    }
    return nullptr;
}

std::string CGnomeSettingsBackend::DefaultRecordPath() {
    const std::string state = Platform::CUserFolders::StateHome();
    return state.empty() ? state : state + "/vantrel/quolvex/desktop-settings";
}

bool CGnomeSettingsBackend::IsGnomeSession() {
    const char* desktops = std::getenv("XDG_CURRENT_DESKTOP");
    if (desktops == nullptr)
        return false;
    std::istringstream list(desktops);
    std::string name;
    // Whole entries are compared, case included: "ubuntu:GNOME" matches, "GNOME-Classic" alone
    // does not.
    while (std::getline(list, name, ':'))
        if (name == "GNOME")
            return true;
    return false;
}

bool CGnomeSettingsBackend::Read(SystemSetting setting, std::string& value) {
    const Key* key = Find(setting);
    if (key == nullptr)
        return false;
    std::string output;
    int exitCode = 0;
    if (!AdvancedPlatform::CCommandRunner::Run(program_, {"get", key->schema, key->name}, output, exitCode,
                                               CommandTimeoutMs) ||
        exitCode != 0)
        return false;
    value = TrimmedLine(output);
    return !value.empty();
}

bool CGnomeSettingsBackend::SwitchOff(SystemSetting setting, const std::string& current) {
    const Key* key = Find(setting);
    if (key == nullptr)
        return false;
    // A second call for the same setting overwrites the recorded value, so call PutBack in between
    // to keep the original.
    changed_[setting] = current;
    // The record has to be on disk before the setting changes; otherwise a crash in between would
    // lose the old value.
    if (!WriteRecord()) {
        Base::CLog::Instance().Write(LogLevel, u"%s", u"The desktop settings could not be recorded");
        changed_.erase(setting);
        return false;
    }
    if (Set(*key, key->offValue))
        return true;
    // The setting was not switched off, so its entry goes again and the file is rewritten, or
    // removed if this was the last one.
    changed_.erase(setting);
    WriteRecord();
    return false;
}

void CGnomeSettingsBackend::PutBack(SystemSetting setting, const std::string& value) {
    const Key* key = Find(setting);
    if (key == nullptr)
        return;
    // Restored before the entry is dropped, so a crash between the two steps leaves the value on
    // record.
    Set(*key, value);
    changed_.erase(setting);
    WriteRecord();
}

int CGnomeSettingsBackend::RecoverLeftovers() {
    std::ifstream record(recordPath_);
    if (!record)
        return 0;
    int restored = 0;
    std::string line;
    while (std::getline(record, line)) {
        std::istringstream fields(line);
        std::string schema, name, value;
        // The value is the rest of the line and may contain spaces; a line with fewer than three
        // fields is skipped.
        if (!(fields >> schema >> name) || !std::getline(fields >> std::ws, value))
            continue;
        // Only the keys this back end changes are ever put back.
        const Key* key = Find(schema, name);
        if (key != nullptr && Set(*key, value))
            ++restored;
    }
    record.close();
    // The error-code overload keeps a failed removal from throwing.
    std::error_code ignored;
    std::filesystem::remove(recordPath_, ignored);
    return restored;
}

bool CGnomeSettingsBackend::Set(const Key& key, const std::string& value) {
    std::string output;
    int exitCode = 0;
    return AdvancedPlatform::CCommandRunner::Run(program_, {"set", key.schema, key.name, value}, output, exitCode,
                                                 CommandTimeoutMs) &&
           exitCode == 0;
}

// The record replaces the old one in one rename, so a crash leaves either of them
// whole; with nothing left to put back the file goes.
bool CGnomeSettingsBackend::WriteRecord() const {
    std::error_code error;
    // remove returns false without an error when no file exists, and that counts as success too.
    if (changed_.empty())
        return std::filesystem::remove(recordPath_, error) || !error;
    // Without a path nothing can be recorded, and SwitchOff then leaves the setting alone.
    if (recordPath_.empty())
        return false;
    const std::filesystem::path path(recordPath_);
    // A failure here needs no check of its own: the temporary file then cannot be opened, and the
    // stream test below reports it.
    std::filesystem::create_directories(path.parent_path(), error);
    // Placed beside the record because a rename cannot cross file systems.
    const std::filesystem::path temporary = path.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        for (const auto& [setting, value] : changed_) {
            // Never null, since SwitchOff adds only settings that Find knows.
            const Key* key = Find(setting);
            out << key->schema << ' ' << key->name << ' ' << value << '\n';
        }
        // Flushed before the test so that a full disk shows up now, while the old record is still
        // in place.
        out.flush();
        if (!out)
            return false;
    }
    std::filesystem::rename(temporary, path, error);
    return !error;
}

} // namespace RemoteDisplay
