// ringbuf.cpp - a fixed-size ring buffer of bytes, with a short demo.
//
// One slot always stays free: with it, "full" and "empty" can be told apart
// by looking at the two indices, and no separate counter is needed.

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>

class RingBuffer {
public:
    explicit RingBuffer(std::size_t capacity)
        : data_(new unsigned char[capacity + 1]), size_(capacity + 1) {}

    ~RingBuffer() { delete[] data_; }

    RingBuffer(const RingBuffer&) = delete;
    RingBuffer& operator=(const RingBuffer&) = delete;

    bool empty() const { return head_ == tail_; }   
    bool full() const { return (head_+1) % size_ == tail_; }

    // Number of bytes that can be read.
    std::size_t used() const {
        return (head_ + size_ - tail_) % size_;
    }

    // Number of bytes that can be written before the buffer is full.
    std::size_t space() const { return size_ - 1 - used(); }

    // Forgets every byte; the storage is kept.
    void clear() { head_ = tail_ = 0; }

    // Appends one byte; false when the buffer is full.
    bool push(unsigned char byte) {
        if (full())
            return false;
        data_[head_] = byte;
        head_ = (head_ + 1) % size_;
        return true;
    }

    // Removes the oldest byte into byte; returns false when empty.
    bool pop(unsigned char& byte) {
        if (empty())
            return false;
        byte = data_[tail_];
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
        while (n < len && pop(dst[n]))
            n++;
        return n;
    }

    // The byte at offset from the oldest, left in place; nothing past the end.
    std::optional<unsigned char> peek(std::size_t offset) const {
        if (offset >= used())
            return std::nullopt;
        return data_[(tail_ + offset) % size_];
    }

private:
    unsigned char* data_;
    std::size_t size_;

    std::size_t head_ = 0;  // where the next push goes
    std::size_t tail_ = 0;  // where the next pop comes from
};

int main() {
    RingBuffer ring(8);
    const char* text = "hello, ring buffer";
    std::size_t written = ring.write(
        reinterpret_cast<const unsigned char*>(text), std::strlen(text));
    std::printf("wrote %zu of %zu bytes, %zu left\n", written, std::strlen(text), ring.space());

    unsigned char out[16];
    std::size_t got = ring.read(out, sizeof out);
    std::printf("read back: %.*s\n", (int)got, out);  

    // The buffer is empty again, so every peek misses.
    std::printf("peek(0) %s\n", ring.peek(0) ? "hit" : "missed");
    ring.clear();
    return 0;
}
