#pragma once

#include <QSocketNotifier>

#include <functional>
#include <memory>
#include <vector>

// A read notifier that serves one descriptor after another: making and
// deleting a notifier for every short call cost more than the call's own work.
class ReadWatch {
public:
    ReadWatch() : m_notifier(QSocketNotifier::Read) {
        QObject::connect(&m_notifier, &QSocketNotifier::activated, &m_notifier, [this] {
            if (m_onReadable)
                m_onReadable();
        });
    }
    // Calls onReadable whenever fd has something to read (or has ended), from now on.
    void watch(int fd, std::function<void()> onReadable) {
        m_onReadable = std::move(onReadable);
        m_notifier.setSocket(fd);
        m_notifier.setEnabled(true);
    }
    // Watches nothing until the next watch.
    void release() {
        m_notifier.setEnabled(false);
        m_onReadable = nullptr;
    }
    void setEnabled(bool enabled) { m_notifier.setEnabled(enabled); }

private:
    QSocketNotifier m_notifier;
    std::function<void()> m_onReadable;
};

// The watches of ended connections, kept for the next ones.
class ReadWatchPool {
public:
    std::unique_ptr<ReadWatch> take() {
        if (m_spare.empty())
            return std::make_unique<ReadWatch>();
        std::unique_ptr<ReadWatch> watch = std::move(m_spare.back());
        m_spare.pop_back();
        return watch;
    }
    // Keeps a released watch, up to kMaxSpare; the rest are deleted.
    void giveBack(std::unique_ptr<ReadWatch> watch) {
        if (watch && m_spare.size() < kMaxSpare)
            m_spare.push_back(std::move(watch));
    }

private:
    static constexpr std::size_t kMaxSpare = 64;
    std::vector<std::unique_ptr<ReadWatch>> m_spare;
};
