/*
 * Gives a test its own configuration directory and environment. SetUp() makes a fresh directory
 * and points XDG_CONFIG_HOME at it, and the file helpers then work below it. After TearDown() has
 * removed it, the EnvVar members are destroyed and put both variables back.
 */
#pragma once
// A temporary directory standing in for XDG_CONFIG_HOME, with the environment
// variables that config_dir() reads saved and restored around each test.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <unistd.h>

namespace brisko::testing {

class EnvVar {
public:
    explicit EnvVar(const char* name) : name_(name) {
        // The value is copied because a later setenv() may invalidate the pointer from getenv().
        if (const char* v = std::getenv(name)) saved_ = v;
    }
    ~EnvVar() {
        if (saved_) ::setenv(name_, saved_->c_str(), 1);
        else ::unsetenv(name_);
    }
    void set(const std::string& value) { ::setenv(name_, value.c_str(), 1); }
    void unset() { ::unsetenv(name_); }

private:
    // Not a copy, so the name must outlive the object, as a string literal does.
    const char* name_;
    std::optional<std::string> saved_;
};

class ConfigHome : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/brisko-config-XXXXXX";
        ASSERT_NE(::mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        xdg_.set(root_.string());
    }
    void TearDown() override {
        std::error_code ec;
        // A test may have taken permissions away from the directory, which would stop
        // remove_all(). With an error code passed, neither call throws on a file system error.
        std::filesystem::permissions(root_, std::filesystem::perms::owner_all, ec);
        std::filesystem::remove_all(root_, ec);
    }

    std::filesystem::path dir() const { return root_ / "brisko"; }

    // Writes `text` to brisko/<name>, creating the directories.
    void write(const std::string& name, const std::string& text) { put(dir() / name, text); }

    // Writes `text` to `path`, creating the directories.
    static void put(const std::filesystem::path& path, const std::string& text) {
        std::filesystem::create_directories(path.parent_path());
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << text;
    }

    static std::string read(const std::filesystem::path& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::filesystem::path root_;
    EnvVar xdg_{"XDG_CONFIG_HOME"};
    EnvVar home_{"HOME"};
};

}  // namespace brisko::testing
