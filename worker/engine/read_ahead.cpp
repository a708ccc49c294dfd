#include "worker/engine/read_ahead.h"

#include <algorithm>
#include <cstring>
#include <exception>

ReadAheadStage::ReadAheadStage(InputStage& inner, std::size_t pieceSize, std::size_t pieces)
    : inner_(inner), pieceSize_(pieceSize), count_(std::max<std::size_t>(pieces, 1)), left_(inner.Left())
{
}

ReadAheadStage::~ReadAheadStage()
{
    if (!thread_.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    emptied_.notify_one();
    thread_.join();
}

bool ReadAheadStage::Start()
{
    try {
        // Not zeroed: every byte handed out was read first.
        ring_.reset(new std::uint8_t[pieceSize_ * count_]);
        pieces_.assign(count_, Piece{});
        thread_ = std::thread(&ReadAheadStage::Produce, this);
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

void ReadAheadStage::Produce()
{
    // Whatever goes wrong here is a read failure at this point of the
    // stream: an exception must not end the process from this thread.
    for (;;) {
        std::size_t slot;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            // A full ring is refilled once half of it is free: the reader
            // wakes this thread once for several pieces, not for each, as
            // a wake-up is a system call (under Wine a round trip to its
            // server).
            if (ready_ == count_)
                emptied_.wait(lock, [this] { return stop_ || ready_ <= count_ / 2; });
            if (stop_)
                break;
            slot = (first_ + ready_) % count_;
        }
        Piece piece;
        bool more = false;
        try {
            piece.failed = !inner_.Read(ring_.get() + slot * pieceSize_, pieceSize_, piece.size);
            more = !piece.failed && inner_.Left() > 0;
        } catch (...) {
            piece.failed = true;
        }
        if (piece.failed)
            piece.size = 0;
        piece.size = std::min(piece.size, pieceSize_);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            pieces_[slot] = piece;
            ++ready_;
        }
        filled_.notify_one();
        if (!more)
            break;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        ended_ = true;
    }
    filled_.notify_one();
}

bool ReadAheadStage::Read(std::uint8_t* buffer, std::size_t room, std::size_t& got)
{
    got = 0;
    if (failed_)
        return false;
    if (left_ == 0 || room == 0)
        return true;

    std::unique_lock<std::mutex> lock(mutex_);
    filled_.wait(lock, [this] { return ready_ > 0 || ended_; });
    if (ready_ == 0) {
        // The inner stage said it had no more, yet gave less than it said
        // at first: as without read-ahead, no more input.
        left_ = 0;
        return true;
    }
    const std::size_t slot = first_;
    // The piece at first_ is the reader's until it is handed back below.
    lock.unlock();

    Piece& piece = pieces_[slot];
    if (piece.failed) {
        failed_ = true;
        return false;
    }
    got = std::min(room, piece.size - piece.taken);
    if (got != 0)
        std::memcpy(buffer, ring_.get() + slot * pieceSize_ + piece.taken, got);
    piece.taken += got;
    left_ -= std::min<std::uint64_t>(got, left_);
    if (piece.taken == piece.size) {
        lock.lock();
        first_ = (first_ + 1) % count_;
        const bool halfFree = --ready_ == count_ / 2;
        lock.unlock();
        if (halfFree)
            emptied_.notify_one();
    }
    return true;
}
