#pragma once

#include <thread>
#include <utility>

// A thread that is joined when it goes out of scope, so that a failed check returning
// early from a test function ends that test, not the whole process (a joinable
// std::thread destroyed calls std::terminate, which hides the failure).
class JoiningThread
{
public:
    template <class Function>
    explicit JoiningThread(Function&& function) : m_thread(std::forward<Function>(function))
    {
    }
    ~JoiningThread() { join(); }
    JoiningThread(const JoiningThread&) = delete;
    JoiningThread& operator=(const JoiningThread&) = delete;

    void join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    std::thread m_thread;
};
