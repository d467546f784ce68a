// Packet capture through libpcap, behind an interface that tests replace.
//
// A live source captures every frame a network interface sees (promiscuous,
// 65535-byte snapshot, 8 MiB kernel buffer, 20 ms read time-out); a
// file source replays a capture file written by libpcap's dump writer.
// Only Ethernet-framed sources are accepted.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kv::plat {

// One network interface that can be captured on.
struct CaptureDevice {
    std::string Name;        // libpcap's name ("lo", "eth0")
    std::string Description; // libpcap's description, else "Loopback, 127.0.0.1"
};

// The network interfaces libpcap lists; pseudo devices ("any", nflog, usb,
// bluetooth, dbus) are left out.  False with `error` set when the list
// cannot be read.
bool ListCaptureDevices(std::vector<CaptureDevice>& devices, std::string& error);

// One frame as libpcap delivered it; Data holds CapturedLength bytes and
// stays valid until the next Next() of its source.
struct CapturedFrame {
    uint32_t Seconds = 0;
    uint32_t Microseconds = 0;
    uint32_t CapturedLength = 0;
    uint32_t WireLength = 0;
    const uint8_t* Data = nullptr;
};

enum class CaptureRead {
    Frame,   // `frame` holds the next frame
    Timeout, // nothing arrived within the read time-out
    End,     // the file source is exhausted, or BreakLoop was called
    Error,   // libpcap failed; Error() tells why
};

class PacketSource {
public:
    virtual ~PacketSource() = default;
    virtual CaptureRead Next(CapturedFrame& frame) = 0;
    // libpcap's reason for the last Error.
    virtual std::string Error() const = 0;
    // Makes a Next in progress, or the next one, return End; any thread.
    virtual void BreakLoop() = 0;
    // A live link, whose frames are due within a read time-out; a file's
    // frames have no such hurry.
    virtual bool Live() const = 0;
};

struct CaptureOpenResult {
    std::unique_ptr<PacketSource> Source; // null on failure
    std::string Error;                    // libpcap's reason on failure
    bool PermissionDenied = false;        // the failure is a missing privilege
};

// Opens `device` for live capture; a device that cannot be made promiscuous
// or whose link is not Ethernet fails.
CaptureOpenResult OpenLiveCapture(const std::string& device);
// Opens a capture file for replay; a link other than Ethernet fails.
CaptureOpenResult OpenCaptureFile(const std::string& path);

// Writes Ethernet frames to a capture file with libpcap's dump writer
// (tests and benchmarks).
class CaptureFileWriter {
public:
    CaptureFileWriter();
    ~CaptureFileWriter();
    CaptureFileWriter(const CaptureFileWriter&) = delete;
    CaptureFileWriter& operator=(const CaptureFileWriter&) = delete;

    // False with Error() set when the file cannot be created.
    bool Open(const std::string& path, int snapshot = 65535);
    void Write(const CapturedFrame& frame);
    // Flushes and closes; false when a write failed.
    bool Close();
    const std::string& Error() const { return error_; }

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
    std::string error_;
};

} // namespace kv::plat
