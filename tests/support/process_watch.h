// What /proc tells of processes: those of a test's run, their states and
// threads, and a watch that keeps every process of a run seen while it goes
// on.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace tool {

// A process found in /proc.
struct Process {
    int pid = 0;
    int ppid = 0;
    int pgid = 0;
    std::vector<std::string> argv;
    std::string cwd;
};

// A file of /proc, which can vanish while it is read.
inline std::string ReadWhole(const std::string& path) {
    std::string text;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return text;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<size_t>(n));
    close(fd);
    return text;
}

// The live processes (zombies left out) whose folder is dir, whose command
// line names something below base, or whose pid is one of roots, and their
// children and process groups: the plugin, the tool, and whatever they
// started. (The folder of the plugin and of the tool cannot be read by
// another process of their user: they make themselves undumpable; so the
// plugin is followed by the pid it was started with.) With no base, all of
// them.
inline std::vector<Process> ProcessesOf(const std::string& dir, const std::string& base,
                                        const std::set<int>& roots = {}) {
    std::vector<Process> all;
    std::vector<Process> found;
    DIR* proc = opendir("/proc");
    if (proc == nullptr)
        return found;
    while (dirent* entry = readdir(proc)) {
        int pid = std::atoi(entry->d_name);
        if (pid <= 0 || pid == getpid())
            continue;
        std::string root = "/proc/" + std::to_string(pid);
        std::string stat = ReadWhole(root + "/stat");
        size_t close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream fields(stat.substr(close + 2));
        char state = 0;
        Process p;
        p.pid = pid;
        fields >> state >> p.ppid >> p.pgid;
        if (state == 'Z' || state == 'X')
            continue;
        std::string cmdline = ReadWhole(root + "/cmdline");
        for (size_t begin = 0; begin < cmdline.size();) {
            size_t end = cmdline.find('\0', begin);
            if (end == std::string::npos)
                end = cmdline.size();
            p.argv.push_back(cmdline.substr(begin, end - begin));
            begin = end + 1;
        }
        char cwd[4096];
        ssize_t n = readlink((root + "/cwd").c_str(), cwd, sizeof cwd);
        if (n > 0)
            p.cwd.assign(cwd, static_cast<size_t>(n));
        if (base.empty() || p.cwd == dir || cmdline.find(base) != std::string::npos || roots.count(pid) != 0)
            found.push_back(p);
        else
            all.push_back(p);
    }
    closedir(proc);
    for (bool grew = true; grew;) {
        grew = false;
        for (auto it = all.begin(); it != all.end();) {
            bool related = std::any_of(found.begin(), found.end(),
                                       [&](const Process& f) { return it->ppid == f.pid || it->pgid == f.pid; });
            if (related) {
                found.push_back(*it);
                it = all.erase(it);
                grew = true;
            } else {
                ++it;
            }
        }
    }
    return found;
}

// The state letter of a process (T: stopped).
inline char StateOf(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    size_t close = text.rfind(')');
    return close != std::string::npos && text.size() > close + 2 ? text[close + 2] : '?';
}

// The threads of a process, as /proc lists them.
inline std::vector<int> ThreadsOf(int pid) {
    std::vector<int> threads;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc/" + std::to_string(pid) + "/task", ec), end; !ec && it != end;
         it.increment(ec))
        threads.push_back(std::atoi(it->path().filename().c_str()));
    std::sort(threads.begin(), threads.end());
    return threads;
}

// Watches /proc while a run goes on, and keeps every process of it seen.
class ProcessWatch {
public:
    ProcessWatch(std::string dir, std::string base) : dir_(std::move(dir)), base_(std::move(base)) {
        thread_ = std::thread([this] {
            while (!stop_) {
                // The latest look counts: a child is a copy of its parent
                // (the plugin) until it has started its program (the tool).
                // A process on its way out shows an empty command line; the
                // one before is kept.
                std::set<int> roots;
                {
                    std::lock_guard<std::mutex> lock(mutex_);
                    roots = roots_;
                }
                for (const Process& p : ProcessesOf(dir_, base_, roots)) {
                    std::lock_guard<std::mutex> lock(mutex_);
                    if (!p.argv.empty() || seen_.count(p.pid) == 0)
                        seen_[p.pid] = p;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        });
    }
    ~ProcessWatch() { Stop(); }
    ProcessWatch(const ProcessWatch&) = delete;
    ProcessWatch& operator=(const ProcessWatch&) = delete;
    // A process of the run by its pid: the plugin, as it was started.
    void Follow(int pid) {
        std::lock_guard<std::mutex> lock(mutex_);
        roots_.insert(pid);
    }
    void Stop() {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
    }
    std::map<int, Process> Seen() {
        std::lock_guard<std::mutex> lock(mutex_);
        return seen_;
    }

private:
    std::string dir_;
    std::string base_;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::map<int, Process> seen_;
    std::set<int> roots_;
    std::thread thread_;
};

}  // namespace tool
