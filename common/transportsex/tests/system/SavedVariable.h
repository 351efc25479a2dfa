#pragma once
#include <cstdlib>
#include <string>

// Keeps an environment variable's value and puts it back at the end of a scope, so
// that the folders the peers of one test were given do not reach the next test's.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        had_ = value != nullptr;
        value_ = had_ ? value : "";
    }
    ~SavedVariable() { had_ ? ::setenv(name_, value_.c_str(), 1) : ::unsetenv(name_); }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    bool had_;
    std::string value_;
};
