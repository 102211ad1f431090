// Test helper: two private network namespaces joined by a veth pair, for
// tests that need real interfaces and multicast (SSDP) without ever
// touching the machine's network.
//
// Setup moves the calling thread into a fresh namespace "local" (lo and
// veth "wya" 10.77.0.1/24) and makes a second one "peer" (lo and veth "wyb"
// with 10.77.0.2/24 and 10.88.0.2/24, the second being off the local
// subnet). Both route the multicast range over the veth. Sockets made
// inside InPeer belong to the peer; commands run with Run(true, ...) run
// there. The destructor returns the thread to its first namespace; the two
// namespaces and the veth pair vanish with their last reference. Needs
// CAP_NET_ADMIN (the test command runs tests as root of their namespace).
#ifndef WYLIB_TEST_NETNS_PAIR_H
#define WYLIB_TEST_NETNS_PAIR_H

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <functional>
#include <string>
#include <vector>
#include <wylib/time.h>

namespace wytest
{
    class NetnsPair
    {
    public:
        NetnsPair() {}
        ~NetnsPair()
        {
            if (m_Original >= 0)
                setns(m_Original, CLONE_NEWNET);
            CloseFd(&m_Original);
            CloseFd(&m_Local);
            CloseFd(&m_Peer);
        }

        // Builds both namespaces; false (with *error) when anything fails.
        bool Setup(std::string* error)
        {
            m_Original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            if (m_Original < 0 || unshare(CLONE_NEWNET) != 0)
                return Fail(error, "unshare of the local namespace");
            m_Local = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            if (unshare(CLONE_NEWNET) != 0)
                return Fail(error, "unshare of the peer namespace");
            m_Peer = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
            if (m_Local < 0 || m_Peer < 0 || setns(m_Local, CLONE_NEWNET) != 0)
                return Fail(error, "namespace descriptors");

            // ip opens a netns argument holding '/' as a path.
            std::string peer_path = "/proc/" + std::to_string(getpid()) + "/fd/" + std::to_string(m_Peer);
            const std::vector<std::vector<std::string>> local = {
                {"ip", "link", "set", "lo", "up"},
                {"ip", "link", "add", "wya", "type", "veth", "peer", "name", "wyb", "netns", peer_path},
                {"ip", "addr", "add", "10.77.0.1/24", "dev", "wya"},
                {"ip", "link", "set", "wya", "up"},
                {"ip", "route", "add", "224.0.0.0/4", "dev", "wya"},
                {"ip", "route", "add", "10.88.0.0/24", "dev", "wya"},
            };
            const std::vector<std::vector<std::string>> peer = {
                {"ip", "link", "set", "lo", "up"},
                {"ip", "addr", "add", "10.77.0.2/24", "dev", "wyb"},
                {"ip", "addr", "add", "10.88.0.2/24", "dev", "wyb"},
                {"ip", "link", "set", "wyb", "up"},
                {"ip", "route", "add", "224.0.0.0/4", "dev", "wyb"},
            };
            for (const std::vector<std::string>& c : local)
                if (Run(false, c) != 0)
                    return Fail(error, Join(c));
            for (const std::vector<std::string>& c : peer)
                if (Run(true, c) != 0)
                    return Fail(error, Join(c));
            // Wait until both IPv4 addresses are listed as ready.
            return WaitForAddresses(error);
        }

        // Runs a command (no shell) in the local or peer namespace and waits
        // for it; its exit status, or -1. Output goes to *output when given.
        int Run(bool in_peer, const std::vector<std::string>& argv, std::string* output = 0, uint64 timeout_us = 10000000,
                std::function<void()> while_waiting = std::function<void()>())
        {
            int out[2] = {-1, -1};
            if (pipe(out) != 0)
                return -1;
            pid_t pid = fork();
            if (pid < 0)
                return -1;
            if (pid == 0)
            {
                if (in_peer && setns(m_Peer, CLONE_NEWNET) != 0)
                    _exit(126);
                dup2(out[1], 1);
                dup2(out[1], 2);
                close(out[0]);
                close(out[1]);
                std::vector<char*> args;
                for (const std::string& a : argv)
                    args.push_back((char*)a.c_str());
                args.push_back(0);
                execvp(args[0], args.data());
                _exit(127);
            }
            close(out[1]);
            fcntl(out[0], F_SETFL, O_NONBLOCK);
            std::string text;
            int status = -1;
            bool exited = false;
            uint64 start = wyTime::GetTime();
            while (!exited)
            {
                char buf[4096];
                ssize_t n;
                while ((n = read(out[0], buf, sizeof(buf))) > 0)
                    text.append(buf, (size_t)n);
                if (waitpid(pid, &status, WNOHANG) == pid)
                {
                    exited = true;
                    break;
                }
                if (wyTime::GetTime() - start > timeout_us)
                {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    status = -1;
                    break;
                }
                if (while_waiting)
                    while_waiting();
                wyTime::Sleep(2000);
            }
            char buf[4096];
            ssize_t n;
            while ((n = read(out[0], buf, sizeof(buf))) > 0)
                text.append(buf, (size_t)n);
            close(out[0]);
            if (output)
                *output = text;
            if (!exited || !WIFEXITED(status))
                return -1;
            return WEXITSTATUS(status);
        }

        // Calls f with the thread in the peer namespace.
        template <typename F>
        void InPeer(F f)
        {
            setns(m_Peer, CLONE_NEWNET);
            f();
            setns(m_Local, CLONE_NEWNET);
        }

    private:
        static void CloseFd(int* fd)
        {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }

        static std::string Join(const std::vector<std::string>& argv)
        {
            std::string s;
            for (const std::string& a : argv)
                s += (s.empty() ? "" : " ") + a;
            return s;
        }

        bool Fail(std::string* error, const std::string& what)
        {
            *error = "network namespace set-up failed: " + what;
            return false;
        }

        bool WaitForAddresses(std::string* error)
        {
            std::string out;
            uint64 start = wyTime::GetTime();
            for (;;)
            {
                Run(false, {"ip", "-o", "-4", "addr", "show", "dev", "wya"}, &out);
                std::string peer_out;
                Run(true, {"ip", "-o", "-4", "addr", "show", "dev", "wyb"}, &peer_out);
                if (out.find("10.77.0.1") != std::string::npos && out.find("tentative") == std::string::npos &&
                    peer_out.find("10.88.0.2") != std::string::npos && peer_out.find("tentative") == std::string::npos)
                    return true;
                if (wyTime::GetTime() - start > 3000000)
                    return Fail(error, "addresses never became ready: " + out + peer_out);
                wyTime::Sleep(10000);
            }
        }

        int m_Original = -1;
        int m_Local = -1;
        int m_Peer = -1;
    };
}

#endif
