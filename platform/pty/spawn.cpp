/*
 * Starts a program on the secondary side of a pseudo-terminal and collects its exit status. spawn
 * prepares arguments, environment, exec candidates and working directory in a ChildPlan before it
 * forks, and run_child then works from that plan alone. A close-on-exec pipe joins the two
 * processes: a successful exec closes it with nothing written, while a failed step sends its
 * errno, which spawn throws in the parent after reaping the child. The Child that spawn returns
 * keeps the wait status once it has it.
 */
#include "pty/spawn.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pty {

namespace {

// Exec puts caught signals back to their defaults but leaves ignored ones ignored, so without a
// reset the program would inherit, say, an ignored SIGPIPE.
constexpr int kResetSignals[] = {SIGCHLD, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGALRM, SIGPIPE};

std::string_view entry_name(std::string_view entry) {
    return entry.substr(0, std::min(entry.find('='), entry.size()));
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool is_executable_file(const std::string& path) {
    struct stat st{};
    // Directories can pass the X_OK test too, hence the check for a regular file.
    return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
           ::access(path.c_str(), X_OK) == 0;
}

struct PasswdEntry {
    std::string home;
    std::string shell;
};

std::optional<PasswdEntry> passwd_entry() {
    std::vector<char> buffer(16384);
    passwd pw{};
    passwd* found = nullptr;
    // A return of 0 with found still null means the user has no entry. The fields of pw point into
    // buffer, so they are copied into strings before it goes.
    if (::getpwuid_r(::getuid(), &pw, buffer.data(), buffer.size(), &found) != 0 || !found)
        return std::nullopt;
    return PasswdEntry{pw.pw_dir ? pw.pw_dir : "", pw.pw_shell ? pw.pw_shell : ""};
}

// Builds the null-terminated array that execve expects. The pointers lead into texts, which must
// outlive the result and must not be changed or grown afterwards.
std::vector<char*> pointers_to(std::vector<std::string>& texts) {
    std::vector<char*> out;
    out.reserve(texts.size() + 1);
    for (auto& text : texts) out.push_back(text.data());
    out.push_back(nullptr);
    return out;
}

// Everything the child touches, ready before fork.
struct ChildPlan {
    std::vector<std::string> argv_texts;
    std::vector<char*> argv;
    std::vector<std::string> env_texts;
    std::vector<char*> envp;
    std::vector<std::string> candidates;
    std::string cwd;
    int terminal = -1;
    int report = -1;        // write end of the exec-failure pipe
    int highest_fd = 1024;  // for closing descriptors when close_range is missing
    struct sigaction default_action{};
    sigset_t empty_mask{};
};

// Sends the errno as the raw bytes of an int, which spawn reads back in the same form. _exit skips
// the exit handlers and stdio buffers copied from the parent.
[[noreturn]] void report_failure(int report, int error) {
    const char* bytes = reinterpret_cast<const char*>(&error);
    std::size_t left = sizeof error;
    while (left > 0) {
        ssize_t n = ::write(report, bytes, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes += n;
        left -= static_cast<std::size_t>(n);
    }
    ::_exit(127);
}

// Closes first to last inclusive. Where close_range fails, descriptors are closed one by one, up
// to highest_fd at most, as last may be ~0U.
void close_from(unsigned first, unsigned last, int highest_fd) {
    if (first > last) return;
    if (::close_range(first, last, 0) == 0) return;
    unsigned end = std::min(last, static_cast<unsigned>(highest_fd));
    for (unsigned fd = first; fd <= end; ++fd) ::close(static_cast<int>(fd));
}

// Runs in the forked child: async-signal-safe calls only.
[[noreturn]] void run_child(const ChildPlan& plan) {
    for (int sig : kResetSignals) ::sigaction(sig, &plan.default_action, nullptr);
    // Only a session leader can take a controlling terminal, so setsid has to come before
    // TIOCSCTTY.
    if (::setsid() < 0) report_failure(plan.report, errno);
    if (::ioctl(plan.terminal, TIOCSCTTY, 0) < 0) report_failure(plan.report, errno);
    for (int target = 0; target < 3; ++target)
        if (::dup2(plan.terminal, target) < 0) report_failure(plan.report, errno);
    // Both the terminal and the report pipe are at 3 or above; keep only the pipe,
    // which closes itself on exec.
    unsigned report = static_cast<unsigned>(plan.report);
    // With the pipe at 7 this closes 3 to 6 and the next call closes 8 upwards. The terminal stays
    // open through its copies at 0, 1 and 2.
    if (report > 3) close_from(3, report - 1, plan.highest_fd);
    close_from(report + 1, ~0U, plan.highest_fd);
    ::sigprocmask(SIG_SETMASK, &plan.empty_mask, nullptr);
    if (!plan.cwd.empty()) ::chdir(plan.cwd.c_str());  // checked before fork; a race leaves the old one

    // Like execvp: a missing candidate moves on, a refused one is remembered,
    // anything else stops the search.
    int error = ENOENT;
    bool refused = false;
    for (const auto& candidate : plan.candidates) {
        ::execve(candidate.c_str(), plan.argv.data(), plan.envp.data());
        // execve returns only when it has failed, so errno is meaningful here.
        error = errno;
        if (error == EACCES) {
            refused = true;
        } else if (error != ENOENT && error != ENOTDIR && error != ESTALE && error != ELOOP &&
                   error != ENAMETOOLONG) {
            break;
        }
    }
    // A refusal outranks a later miss: EACCES from the first directory and ENOENT from the second
    // report EACCES.
    report_failure(plan.report, refused && (error == ENOENT || error == ENOTDIR) ? EACCES : error);
}

// Looks in the child's environment, so a PATH among the command's additions decides where its
// program is found.
std::string search_path_of(const std::vector<std::string>& env) {
    for (const auto& entry : env)
        if (entry_name(entry) == "PATH") return entry.substr(5);
    return "/bin:/usr/bin";
}

}  // namespace

std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** entry = environ; entry && *entry; ++entry) out.emplace_back(*entry);
    return out;
}

// Additions replace base entries of the same name: A=1 and B=2 with the addition B=3 give A=1,
// B=3. SHELL is filled in only when neither source names it.
std::vector<std::string> child_environment(
    const std::vector<std::string>& base,
    const std::vector<std::pair<std::string, std::string>>& additions) {
    std::vector<std::string> out;
    bool has_shell = false;
    for (const auto& entry : base) {
        std::string_view name = entry_name(entry);
        if (std::any_of(additions.begin(), additions.end(),
                        [&](const auto& add) { return add.first == name; }))
            continue;
        has_shell = has_shell || name == "SHELL";
        out.push_back(entry);
    }
    for (const auto& [name, value] : additions) {
        has_shell = has_shell || name == "SHELL";
        out.push_back(name + "=" + value);
    }
    if (!has_shell) {
        auto pw = passwd_entry();
        std::string shell = pw && is_executable_file(pw->shell) ? pw->shell : "/bin/sh";
        out.push_back("SHELL=" + shell);
    }
    return out;
}

std::string choose_working_directory(const std::optional<std::string>& cwd) {
    // One the shell cannot enter would leave it wherever this process is.
    if (cwd && is_directory(*cwd) && ::access(cwd->c_str(), X_OK) == 0) return *cwd;
    // An empty HOME counts as unset and leads on to the passwd entry.
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (auto pw = passwd_entry(); pw && !pw->home.empty()) return pw->home;
    return "/";
}

// A name with a slash is used as it is. An empty path element means the current directory, so
// ":/bin" and "ls" give "./ls" and "/bin/ls". Relative candidates are resolved after the child's
// chdir.
std::vector<std::string> exec_candidates(std::string_view program, std::string_view search_path) {
    // With no candidates run_child tries nothing and reports its initial ENOENT.
    if (program.empty()) return {};
    if (program.find('/') != std::string_view::npos) return {std::string(program)};
    std::vector<std::string> out;
    for (;;) {
        std::size_t colon = search_path.find(':');
        std::string_view dir = search_path.substr(0, colon);
        std::string path = dir.empty() ? std::string(".") : std::string(dir);
        out.push_back(path + "/" + std::string(program));
        if (colon == std::string_view::npos) break;
        search_path.remove_prefix(colon + 1);
    }
    return out;
}

std::optional<std::uint32_t> Child::process_id() const {
    if (pid_ <= 0) return std::nullopt;
    return static_cast<std::uint32_t>(pid_);
}

// Returns the raw waitpid status, or -1 on an error. The status is kept because a child can be
// reaped only once, and its pid may then be reused.
int Child::wait() {
    if (status_) return *status_;
    int status = 0;
    for (;;) {
        pid_t got = ::waitpid(pid_, &status, 0);
        if (got == pid_) break;
        if (got < 0 && errno == EINTR) continue;
        return -1;
    }
    status_ = status;
    return status;
}

std::optional<int> Child::try_wait() {
    if (status_) return status_;
    int status = 0;
    pid_t got = ::waitpid(pid_, &status, WNOHANG);
    if (got != pid_) return std::nullopt;
    status_ = status;
    return status_;
}

Child spawn(const Command& command, const Fd& secondary) {
    ChildPlan plan;
    plan.argv_texts.push_back(command.program);
    plan.argv_texts.insert(plan.argv_texts.end(), command.args.begin(), command.args.end());
    // Taken only after the last insertion, since growing the vector could move the strings.
    plan.argv = pointers_to(plan.argv_texts);
    plan.env_texts = child_environment(current_environment(), command.env);
    plan.envp = pointers_to(plan.env_texts);
    plan.candidates = exec_candidates(command.program, search_path_of(plan.env_texts));
    plan.cwd = choose_working_directory(command.cwd);
    plan.default_action.sa_handler = SIG_DFL;
    sigemptyset(&plan.default_action.sa_mask);
    sigemptyset(&plan.empty_mask);
    // The cap of 1,048,576 bounds the one-by-one closing in close_from; an unlimited or unreadable
    // limit leaves the default of 1024.
    if (rlimit limit{}; ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
        plan.highest_fd = static_cast<int>(std::min<rlim_t>(limit.rlim_cur, 1 << 20));

    // The duplicate is held here until spawn returns; otherwise the handle stays empty and the
    // plan borrows the caller's descriptor.
    Fd terminal = secondary.get() < 3 ? duplicate(secondary.get()) : Fd();
    plan.terminal = terminal ? terminal.get() : secondary.get();

    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) throw_errno();
    Fd report_read(ends[0]);
    Fd report_write(ends[1]);
    // A pipe end at 0, 1 or 2 would be overwritten when the child puts the terminal there.
    if (report_write.get() < 3) report_write = duplicate(report_write.get());
    plan.report = report_write.get();

    // No handler of ours may run in the child before its dispositions are reset.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    pid_t pid = ::fork();
    if (pid == 0) run_child(plan);
    int fork_error = errno;
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (pid < 0) throw_error(fork_error);

    // The parent's own write end must go first, or the read below would never see the end of the
    // pipe after a successful exec.
    report_write.reset();
    int error = 0;
    std::size_t got = 0;
    char* bytes = reinterpret_cast<char*>(&error);
    while (got < sizeof error) {
        ssize_t n = ::read(report_read.get(), bytes + got, sizeof error - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    if (got == 0) return Child(pid);  // the pipe closed on exec
    Child failed(pid);
    // Reaps the failed child before throwing, so that no zombie is left.
    failed.wait();
    // A report cut short, such as 2 bytes of 4, holds no usable errno and becomes EIO.
    throw_error(got == sizeof error && error != 0 ? error : EIO);
}

}  // namespace pty
