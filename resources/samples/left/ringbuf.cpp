// ringbuf.cpp - a fixed-size ring buffer of bytes, with a short demo.
//
// The buffer keeps one slot free so that "full" and "empty" can be told
// apart from the two indices alone, without a separate counter.

#include <cstddef>
#include <cstdio>
#include <cstring>

class RingBuffer {
public:
    explicit RingBuffer(std::size_t capacity)
        : data_(new unsigned char[capacity + 1]), size_(capacity + 1) {}

    ~RingBuffer() { delete[] data_; }

    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    bool empty() const { return head_ == tail_; }
    bool full() const { return (head_ + 1) % size_ == tail_; }

    // Number of bytes that can be read.
    std::size_t used() const {
        return (head_ + size_ - tail_) % size_;
    }

    // Number of bytes that can be written before the buffer is full.
    std::size_t space() const { return size_ - 1 - used(); }

    // Appends one byte; returns false when there is no room.
    bool push(unsigned char byte) {
        if (full())
            return false;
        data_[head_] = byte;
        head_ = (head_ + 1) % size_;
        return true;
    }

    // Removes the oldest byte into *byte; returns false when empty.
    bool pop(unsigned char* byte) {
        if (empty())
            return false;
        *byte = data_[tail_];
        tail_ = (tail_ + 1) % size_;
        return true;
    }

    // Copies up to len bytes in; returns how many fitted.
    std::size_t write(const unsigned char* src, std::size_t len) {
        std::size_t n = 0;
        while (n < len && push(src[n]))
            n++;
        return n;
    }

    // Copies up to len bytes out; returns how many there were.
    std::size_t read(unsigned char* dst, std::size_t len) {
        std::size_t n = 0;
        while (n < len && pop(&dst[n]))
            n++;
        return n;
    }

    // Looks at the byte at offset from the oldest without removing it.
    int peek(std::size_t offset) const {
        if (offset >= used())
            return -1;
        return data_[(tail_ + offset) % size_];
    }

private:
    unsigned char* data_;
    std::size_t size_;
    std::size_t head_ = 0;  // next slot to write
    std::size_t tail_ = 0;  // next slot to read
};

int main() {
    RingBuffer ring(8);
    const char* text = "hello, ring buffer";

    std::size_t written = ring.write(
        reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    std::printf("wrote %zu of %zu bytes\n", written, std::strlen(text));

    unsigned char out[16];
    std::size_t got = ring.read(out, sizeof out);
    std::printf("read back: %.*s\n", (int)got, out);

    // The buffer is empty again, so every peek misses.
    std::printf("peek(0) = %d\n", ring.peek(0));
    return 0;
}
