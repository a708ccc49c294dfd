// The input side of a large entry on a thread of its own, a few pieces
// ahead of the decoder.
//
// Reading the stored bytes and decrypting them is serial work that the
// decoder need not wait for: on two cores it overlaps with the decoding.
// A second thread reads the inner stage into a small ring of pieces, each
// read with the room the decoder reads with, and Read hands them out in
// order. The decoder so sees exactly the pieces it would have read itself,
// and a read that failed (or threw) fails where it failed, after the bytes
// read before it.
//
// From Start until the destructor has joined the thread, the inner stage
// and what is behind it (the archive, the cipher) belong to that thread:
// nothing else may read the archive meanwhile. The thread only reads and
// decrypts; it never calls back, so the component sees its callback on
// the calling thread as before.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "worker/engine/data_path.h"

class ReadAheadStage final : public InputStage {
public:
    // pieceSize: the room of each read of the inner stage, best the room
    // the decoder reads with; pieces: how many may be read ahead.
    ReadAheadStage(InputStage& inner, std::size_t pieceSize, std::size_t pieces);
    ReadAheadStage(const ReadAheadStage&) = delete;
    ReadAheadStage& operator=(const ReadAheadStage&) = delete;
    // Stops the thread and waits for it: a piece being read is finished
    // first, nothing more is read.
    ~ReadAheadStage() override;

    // Starts the thread. False when it cannot be had (no thread, no memory
    // for the ring): nothing has been read then, and the inner stage is to
    // be read directly instead.
    bool Start();

    bool Read(std::uint8_t* buffer, std::size_t room, std::size_t& got) override;
    // Stored bytes not yet handed out: those read ahead still count.
    std::uint64_t Left() const override { return left_; }

private:
    struct Piece {
        std::size_t size = 0;
        std::size_t taken = 0; // handed out already, when the room was smaller
        bool failed = false;   // the read failed here: nothing follows
    };

    void Produce();

    InputStage& inner_;
    const std::size_t pieceSize_;
    const std::size_t count_;
    std::unique_ptr<std::uint8_t[]> ring_;
    std::vector<Piece> pieces_;
    std::uint64_t left_;   // the reader's own
    bool failed_ = false;  // the reader's own: a failure stays one

    std::mutex mutex_;
    std::condition_variable filled_;  // a piece came, or the thread ended
    std::condition_variable emptied_; // a piece was handed out, or stop
    std::size_t first_ = 0;           // the next piece to hand out
    std::size_t ready_ = 0;           // pieces read and not yet handed out
    bool stop_ = false;
    bool ended_ = false;              // the thread reads no more

    std::thread thread_; // last: stopped before the rest goes
};
