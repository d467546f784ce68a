/*
 * Opens libpcap handles on a network interface or a capture file, wraps them as packet sources,
 * and writes frames out to a capture file. Both openers end in RequireEthernet, which hands the
 * handle to a PcapSource only when the link type fits; on an early return the handle closes
 * itself. The source's descriptor, or -1 for a file, decides whether Next may wait for frames. The
 * writer keeps separate handles of its own, released by Close or the destructor.
 */
#include "platform/packet_capture.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pcap/pcap.h>
#include <poll.h>

#include <atomic>
#include <cstdio>
#include <cstring>

namespace kv::plat {

namespace {

struct PcapCloser {
    void operator()(pcap_t* p) const {
        if (p != nullptr)
            pcap_close(p);
    }
};
using PcapHandle = std::unique_ptr<pcap_t, PcapCloser>;

// Devices that are no network interfaces: the "any" pseudo device and the
// netfilter, USB, Bluetooth and D-Bus monitors.
bool IsPseudoDevice(const pcap_if_t& dev) {
    static constexpr const char* kPrefixes[] = {"any",       "nflog", "nfqueue", "usbmon",
                                                "bluetooth", "dbus",  "dag",     "canusb"};
    // A device without a name is dropped too, which also lets ListCaptureDevices copy dev->name
    // without a null check.
    const std::string name = dev.name != nullptr ? dev.name : "";
    if (name.empty())
        return true;
    for (const char* prefix : kPrefixes)
        if (name.rfind(prefix, 0) == 0)
            return true;
    return false;
}

std::string FirstIpv4(const pcap_if_t& dev) {
    for (const pcap_addr_t* a = dev.addresses; a != nullptr; a = a->next) {
        if (a->addr == nullptr || a->addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->addr);
        if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text) != nullptr)
            return text;
    }
    return {};
}

// libpcap's own description wins. Otherwise the text is built from the flags and the first IPv4
// address: a wireless interface that is down and has no address gives "Wireless, down".
std::string DescribeDevice(const pcap_if_t& dev) {
    if (dev.description != nullptr && dev.description[0] != '\0')
        return dev.description;
    std::string text;
    if ((dev.flags & PCAP_IF_LOOPBACK) != 0)
        text = "Loopback";
    else if ((dev.flags & PCAP_IF_WIRELESS) != 0)
        text = "Wireless";
    else
        text = "Network interface";
    if ((dev.flags & PCAP_IF_UP) == 0)
        text += ", down";
    const std::string address = FirstIpv4(dev);
    if (!address.empty())
        text += ", " + address;
    return text;
}

constexpr int kReadTimeoutMs = 20;

// The kernel's capture ring.  Linux keeps it in blocks, each frame with its
// own header and alignment, and a loopback frame can be 64 KiB long: half a
// megabyte held seven such frames, so a burst on lo lost the requests that
// came after it.
constexpr int kKernelBufferBytes = 8 << 20;

class PcapSource : public PacketSource {
public:
    // `selectable` is the descriptor of a live handle in non-blocking mode,
    // -1 for a file.
    PcapSource(PcapHandle handle, int selectable)
        : handle_(std::move(handle)), selectable_(selectable) {}

    // Reads once before any wait, so frames already queued are returned without a poll. Only a
    // live handle with nothing queued waits and then reads a second time; if that read is empty
    // too, the result is Timeout.
    CaptureRead Next(CapturedFrame& frame) override {
        // libpcap clears its own break flag once a read has reported it; this one stays set, so
        // after BreakLoop every later call returns End.
        if (broken_)
            return CaptureRead::End;
        pcap_pkthdr* header = nullptr;
        const u_char* data = nullptr;
        int rc = pcap_next_ex(handle_.get(), &header, &data);
        if (rc == 0 && selectable_ >= 0) {
            // Linux's blocking read waits for a whole kernel block on an idle
            // link, whatever the time-out: wait here instead.
            pollfd p{selectable_, POLLIN, 0};
            ::poll(&p, 1, kReadTimeoutMs);
            // BreakLoop may have been called during the poll, which ends by itself after about 20
            // ms.
            if (broken_)
                return CaptureRead::End;
            rc = pcap_next_ex(handle_.get(), &header, &data);
        }
        if (rc == 1) {
            frame.Seconds = static_cast<uint32_t>(header->ts.tv_sec);
            frame.Microseconds = static_cast<uint32_t>(header->ts.tv_usec);
            frame.CapturedLength = header->caplen;
            frame.WireLength = header->len;
            // The bytes belong to libpcap and are not copied; the next read may overwrite them.
            frame.Data = data;
            return CaptureRead::Frame;
        }
        if (rc == 0)
            return CaptureRead::Timeout;
        // libpcap returns this same code for the end of a file and for a broken loop.
        if (rc == PCAP_ERROR_BREAK)
            return CaptureRead::End;
        error_ = pcap_geterr(handle_.get());
        return CaptureRead::Error;
    }

    std::string Error() const override { return error_; }
    bool Live() const override { return selectable_ >= 0; }
    void BreakLoop() override {
        broken_ = true;
        pcap_breakloop(handle_.get());
    }

private:
    PcapHandle handle_;
    int selectable_;
    std::atomic<bool> broken_{false};
    std::string error_;
};

// Must run while the handle is still open, since pcap_geterr reads text held in it. That text is
// preferred as the more specific one, but for the promiscuous-mode warning the plain status text
// is kept.
std::string ActivationError(pcap_t* p, int rc) {
    std::string reason = pcap_statustostr(rc);
    const char* detail = pcap_geterr(p);
    if (rc != PCAP_WARNING_PROMISC_NOTSUP && detail != nullptr && detail[0] != '\0')
        reason = detail;
    return reason;
}

CaptureOpenResult RequireEthernet(PcapHandle handle, int selectable) {
    CaptureOpenResult result;
    const int link = pcap_datalink(handle.get());
    if (link != DLT_EN10MB) {
        const char* name = pcap_datalink_val_to_name(link);
        result.Error = std::string("the link type is not Ethernet (") +
                       (name != nullptr ? name : std::to_string(link).c_str()) + ")";
        return result;
    }
    result.Source = std::make_unique<PcapSource>(std::move(handle), selectable);
    return result;
}

} // namespace

bool ListCaptureDevices(std::vector<CaptureDevice>& devices, std::string& error) {
    devices.clear();
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    pcap_if_t* all = nullptr;
    if (pcap_findalldevs(&all, errbuf) != 0) {
        error = errbuf;
        return false;
    }
    for (const pcap_if_t* dev = all; dev != nullptr; dev = dev->next)
        if (!IsPseudoDevice(*dev))
            devices.push_back({dev->name, DescribeDevice(*dev)});
    pcap_freealldevs(all);
    return true;
}

CaptureOpenResult OpenLiveCapture(const std::string& device) {
    CaptureOpenResult result;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    PcapHandle handle(pcap_create(device.c_str(), errbuf));
    if (!handle) {
        result.Error = errbuf;
        return result;
    }
    // These options can only be set between pcap_create and pcap_activate.
    pcap_set_promisc(handle.get(), 1);
    pcap_set_snaplen(handle.get(), 65535);
    pcap_set_buffer_size(handle.get(), kKernelBufferBytes);
    // 0 would deliver nothing on Linux until a whole kernel block is full.
    pcap_set_timeout(handle.get(), kReadTimeoutMs);
    const int rc = pcap_activate(handle.get());
    // Activation can also succeed with a warning, given as a positive code. Such warnings are let
    // through, except the one that says promiscuous mode is not supported.
    if (rc < 0 || rc == PCAP_WARNING_PROMISC_NOTSUP) {
        result.Error = ActivationError(handle.get(), rc);
        result.PermissionDenied =
            rc == PCAP_ERROR_PERM_DENIED || rc == PCAP_ERROR_PROMISC_PERM_DENIED;
        return result;
    }
    const int selectable = pcap_get_selectable_fd(handle.get());
    // Next relies on both: a descriptor to poll, and reads that return at once when no frame is
    // queued.
    if (selectable < 0 || pcap_setnonblock(handle.get(), 1, errbuf) != 0) {
        result.Error = selectable < 0 ? "the device offers no descriptor to wait on" : errbuf;
        return result;
    }
    return RequireEthernet(std::move(handle), selectable);
}

CaptureOpenResult OpenCaptureFile(const std::string& path) {
    CaptureOpenResult result;
    char errbuf[PCAP_ERRBUF_SIZE] = {};
    PcapHandle handle(pcap_open_offline(path.c_str(), errbuf));
    if (!handle) {
        result.Error = errbuf;
        return result;
    }
    return RequireEthernet(std::move(handle), -1);
}

// The dumper is a raw pointer, so Close has to close it before this struct is destroyed.
struct CaptureFileWriter::Handles {
    PcapHandle dead;
    pcap_dumper_t* dumper = nullptr;
};

CaptureFileWriter::CaptureFileWriter() = default;
CaptureFileWriter::~CaptureFileWriter() {
    Close();
}

// A file still open is closed first. handles_ is set last, so after a failed Open the writer stays
// closed and Write does nothing.
bool CaptureFileWriter::Open(const std::string& path, int snapshot) {
    Close();
    auto handles = std::make_unique<Handles>();
    handles->dead.reset(pcap_open_dead(DLT_EN10MB, snapshot));
    if (!handles->dead) {
        error_ = "libpcap could not make a dump handle";
        return false;
    }
    handles->dumper = pcap_dump_open(handles->dead.get(), path.c_str());
    if (handles->dumper == nullptr) {
        error_ = pcap_geterr(handles->dead.get());
        return false;
    }
    handles_ = std::move(handles);
    return true;
}

void CaptureFileWriter::Write(const CapturedFrame& frame) {
    if (!handles_)
        return;
    pcap_pkthdr header{};
    header.ts.tv_sec = frame.Seconds;
    header.ts.tv_usec = frame.Microseconds;
    header.caplen = frame.CapturedLength;
    header.len = frame.WireLength;
    pcap_dump(reinterpret_cast<u_char*>(handles_->dumper), &header, frame.Data);
}

bool CaptureFileWriter::Close() {
    if (!handles_)
        return true;
    // Writes are buffered and pcap_dump returns no result, so failures show up here: the flush
    // pushes out the rest, and the stream's error flag tells of earlier ones. Both must be read
    // before pcap_dump_close frees the stream.
    bool ok = pcap_dump_flush(handles_->dumper) == 0;
    ok = std::ferror(pcap_dump_file(handles_->dumper)) == 0 && ok;
    pcap_dump_close(handles_->dumper);
    handles_.reset();
    if (!ok)
        error_ = "writing the capture file failed";
    return ok;
}

} // namespace kv::plat
