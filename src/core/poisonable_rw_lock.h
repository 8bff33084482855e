// A read-write lock around one value that remembers when a writer was unwound by an exception, so later users
// know the value may be half-changed.
#pragma once

#include <atomic>
#include <exception>
#include <shared_mutex>
#include <utility>

#include <tl/expected.hpp>

namespace quillmar::core {

/// Why a lock was not handed out.
enum class LockFailure {
    Busy, ///< another holder has it and the caller chose not to wait
    Poisoned, ///< a writer left while an exception was unwinding; the value may be inconsistent
};

/// Guards one value of type T. Readers share it, writers hold it alone. A write guard released while an exception
/// unwinds through its scope (std::uncaught_exceptions() above its count at acquisition) poisons the lock; from
/// then on every read, write and try_write reports Poisoned. Read guards never poison: readers change nothing.
template <typename T> class PoisonableRwLock {
public:
    class ReadGuard {
    public:
        ReadGuard(ReadGuard&& other) noexcept
            : m_lock(std::exchange(other.m_lock, nullptr))
        {
        }
        ReadGuard& operator=(ReadGuard&&) = delete;
        ReadGuard(const ReadGuard&) = delete;
        ReadGuard& operator=(const ReadGuard&) = delete;
        ~ReadGuard()
        {
            if (m_lock)
                m_lock->m_mutex.unlock_shared();
        }

        const T& operator*() const { return m_lock->m_value; }
        const T* operator->() const { return &m_lock->m_value; }

    private:
        friend class PoisonableRwLock;
        explicit ReadGuard(const PoisonableRwLock* lock)
            : m_lock(lock)
        {
        }
        const PoisonableRwLock* m_lock;
    };

    class WriteGuard {
    public:
        WriteGuard(WriteGuard&& other) noexcept
            : m_lock(std::exchange(other.m_lock, nullptr))
            , m_exceptions_at_entry(other.m_exceptions_at_entry)
        {
        }
        WriteGuard& operator=(WriteGuard&&) = delete;
        WriteGuard(const WriteGuard&) = delete;
        WriteGuard& operator=(const WriteGuard&) = delete;
        ~WriteGuard()
        {
            if (!m_lock)
                return;
            if (std::uncaught_exceptions() > m_exceptions_at_entry)
                m_lock->m_poisoned = true;
            m_lock->m_mutex.unlock();
        }

        T& operator*() const { return m_lock->m_value; }
        T* operator->() const { return &m_lock->m_value; }

    private:
        friend class PoisonableRwLock;
        explicit WriteGuard(PoisonableRwLock* lock)
            : m_lock(lock)
            , m_exceptions_at_entry(std::uncaught_exceptions())
        {
        }
        PoisonableRwLock* m_lock;
        int m_exceptions_at_entry;
    };

    template <typename... Args>
    explicit PoisonableRwLock(Args&&... args)
        : m_value(std::forward<Args>(args)...)
    {
    }
    PoisonableRwLock(const PoisonableRwLock&) = delete;
    PoisonableRwLock& operator=(const PoisonableRwLock&) = delete;

    /// Waits for shared access. Poisoned (holding nothing) when a writer was unwound earlier.
    [[nodiscard]] tl::expected<ReadGuard, LockFailure> read() const
    {
        m_mutex.lock_shared();
        if (m_poisoned) {
            m_mutex.unlock_shared();
            return tl::make_unexpected(LockFailure::Poisoned);
        }
        return ReadGuard(this);
    }

    /// Waits for exclusive access. Poisoned (holding nothing) when a writer was unwound earlier.
    [[nodiscard]] tl::expected<WriteGuard, LockFailure> write()
    {
        m_mutex.lock();
        return checked_write_guard();
    }

    /// One attempt at exclusive access without waiting: Busy when anyone holds the lock, Poisoned as for write().
    [[nodiscard]] tl::expected<WriteGuard, LockFailure> try_write()
    {
        if (!m_mutex.try_lock())
            return tl::make_unexpected(m_poisoned ? LockFailure::Poisoned : LockFailure::Busy);
        return checked_write_guard();
    }

    /// Whether a writer has been unwound; readable without taking the lock.
    bool is_poisoned() const { return m_poisoned; }

private:
    tl::expected<WriteGuard, LockFailure> checked_write_guard()
    {
        if (m_poisoned) {
            m_mutex.unlock();
            return tl::make_unexpected(LockFailure::Poisoned);
        }
        return WriteGuard(this);
    }

    mutable std::shared_mutex m_mutex;
    // Written only by a write guard's release while the mutex is held exclusively; atomic so that is_poisoned()
    // and a failed try_lock may read it without the lock.
    std::atomic<bool> m_poisoned { false };
    T m_value;
};

} // namespace quillmar::core
