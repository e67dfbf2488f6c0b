// The serial port: port numbers mapped to device paths, and the queue, read,
// write and line-error operations over Qt's serial-port module.
#include "rt/rt.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QSerialPort>
#include <QSerialPortInfo>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <sys/ioctl.h>
#ifdef __linux__
#include <linux/serial.h>
#endif

namespace {

// Whether the device at a path takes line settings (asked only after an open failed).
bool IsTerminal(const std::string &device)
{
    // The probe opens the device without waiting for carrier and without making it the process's
    // controlling terminal, and closes it again at once; any open failure counts as a terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return true;  // no answer: keep the library's words
    const bool tty = ::isatty(fd) != 0;
    ::close(fd);
    return tty;
}

// Each instance drives one QSerialPort. It remembers the device path so it can tell a reopen from
// a switch of device, the timeout that bounds read and write, and the driver error counters last
// seen so that comStat reports only new line errors.
class QtComPort : public ComPortOps {
public:
    int open(const std::string &device, long baud) override
    {
        // The other line settings and the error-counter baseline stay as they were; -13 is
        // returned when Qt rejects the rate.
        if (port_.isOpen() && device == device_) {
            // Reopening an open port changes its settings only.
            return port_.setBaudRate(static_cast<qint32>(baud)) ? 0 : -13;
        }
        // A different device closes the old one first, so the settings below apply to a fresh open
        // of the new path.
        if (port_.isOpen())
            port_.close();
        device_ = device;
        port_.setPortName(QString::fromStdString(device));
        port_.setBaudRate(static_cast<qint32>(baud));
        // Line settings are always 8 data bits, no parity, one stop bit and no flow control,
        // whatever OpenComConfig was passed.
        port_.setDataBits(QSerialPort::Data8);
        port_.setParity(QSerialPort::NoParity);
        port_.setStopBits(QSerialPort::OneStop);
        port_.setFlowControl(QSerialPort::NoFlowControl);
        // This size also caps what inQLen reports.
        port_.setReadBufferSize(4096);
        struct stat st {};
        // A path that exists but is not a character device, such as a regular file or a directory,
        // is refused before Qt tries it; a path stat cannot find falls through so that Qt reports
        // it as not present.
        if (::stat(device.c_str(), &st) == 0 && !S_ISCHR(st.st_mode))
            return COM_OPEN_NOT_A_DEVICE;
        if (!port_.open(QIODevice::ReadWrite)) {
            switch (port_.error()) {
            case QSerialPort::DeviceNotFoundError:
                return COM_OPEN_NOT_PRESENT;
            // Only an access() failure with EACCES counts as missing rights; access succeeding, or
            // failing for another reason, is reported as busy.
            case QSerialPort::PermissionError:
                // The same error for a device the user may not open and one that
                // another program holds (its lock file, or the device kept exclusive).
                return ::access(device.c_str(), R_OK | W_OK) != 0 && errno == EACCES ? COM_OPEN_NO_PERMISSION : COM_OPEN_BUSY;
            case QSerialPort::OpenError:
                return -7;
            case QSerialPort::UnsupportedOperationError:
                // A character device that takes no line settings is no serial port.
                return IsTerminal(device) ? -13 : COM_OPEN_NOT_A_DEVICE;
            default:
                return -1;
            }
        }
        // The counters are sampled right after opening, so the first comStat reports only errors
        // that came later; if they cannot be read, the previous baseline stays.
        ReadCounters(lastCounts_);
        return 0;
    }
    void close() override
    {
        if (port_.isOpen())
            port_.close();
    }
    // Fractions of a millisecond are truncated: 2.5 s gives 2500 ms and 0.0009 s gives 0 ms.
    void setTimeout(double seconds) override { timeoutMs_ = static_cast<int>(seconds * 1000.0); }
    int inQLen() override
    {
        if (!port_.isOpen())
            return 0;
        // What the port has taken in, and what the system holds that no event has read yet.
        int held = 0;
        // A failed ioctl or a negative count is treated as nothing held.
        if (::ioctl(static_cast<int>(port_.handle()), FIONREAD, &held) != 0 || held < 0)
            held = 0;
        // Counted up to the port's buffer, as much as one read can take.
        return static_cast<int>(std::min<qint64>(port_.bytesAvailable() + held, port_.readBufferSize()));
    }
    // -1 while closed; SerialWaitReadable treats that as no port.
    int descriptor() override { return port_.isOpen() ? static_cast<int>(port_.handle()) : -1; }
    int outQLen() override { return port_.isOpen() ? static_cast<int>(port_.bytesToWrite()) : 0; }
    // Waits until n bytes are buffered or the timeout runs out, then returns what is there, which
    // may be fewer than n or 0; a negative timeout gives a deadline that never expires.
    int read(uint8_t *buf, int n) override
    {
        if (!port_.isOpen() || n <= 0)
            return 0;
        QDeadlineTimer deadline(timeoutMs_);
        while (port_.bytesAvailable() < n && !deadline.hasExpired()) {
            // A failed wait (timeout or error) ends the loop, and the bytes already buffered are
            // still returned.
            if (!port_.waitForReadyRead(static_cast<int>(deadline.remainingTime())))
                break;
        }
        return static_cast<int>(port_.read(reinterpret_cast<char *>(buf), n));
    }
    // Returns the count Qt accepted, or -3 when closed; it then waits up to the timeout for the
    // output to drain, but the result does not say whether it did.
    int write(const uint8_t *buf, int n) override
    {
        if (!port_.isOpen())
            return -3;
        qint64 w = port_.write(reinterpret_cast<const char *>(buf), n);
        port_.flush();
        if (port_.bytesToWrite() > 0)
            port_.waitForBytesWritten(timeoutMs_);
        return static_cast<int>(w);
    }
    void flushIn() override
    {
        if (port_.isOpen())
            port_.clear(QSerialPort::Input);
    }
    void flushOut() override
    {
        if (port_.isOpen())
            port_.clear(QSerialPort::Output);
    }
    bool lost() override
    {
        // A read on a device that went away fails with an I/O error, and its path is gone.
        return port_.isOpen() && (port_.error() == QSerialPort::ResourceError || !QFileInfo::exists(QString::fromStdString(device_)));
    }
    // A closed port or unreadable counters report no errors and leave the baseline unchanged.
    int comStat() override
    {
        // The driver's error counters tell what happened since the last look.
        Counts now;
        if (!port_.isOpen() || !ReadCounters(now))
            return 0;
        int bits = 0;
        // Only an increase sets a bit: overrun going from 3 to 5 sets COM_ERR_INPUT_LOST, while a
        // counter that went down sets nothing.
        if (now.overrun > lastCounts_.overrun)
            bits |= COM_ERR_INPUT_LOST;
        if (now.parity > lastCounts_.parity)
            bits |= COM_ERR_PARITY;
        if (now.frame > lastCounts_.frame)
            bits |= COM_ERR_FRAMING;
        // Moving the baseline forward reports each error once.
        lastCounts_ = now;
        return bits;
    }

private:
    struct Counts {
        long overrun = 0, parity = 0, frame = 0;
    };
    bool ReadCounters(Counts &c)
    {
#ifdef __linux__
        serial_icounter_struct ic{};
        if (::ioctl(static_cast<int>(port_.handle()), TIOCGICOUNT, &ic) != 0)
            return false;
        // Hardware and buffer overruns both lose input, so they are summed: 2 plus 1 gives 3.
        c.overrun = static_cast<long>(ic.overrun) + ic.buf_overrun;
        c.parity = ic.parity;
        c.frame = ic.frame;
        return true;
#else
        (void)c;
        // Without these counters, comStat always reports 0.
        return false;
#endif
    }

    QSerialPort port_;
    std::string device_;
    // Used until setTimeout is called.
    int timeoutMs_ = 1500;
    Counts lastCounts_;
};

// Owns one port object per port number, from a successful OpenComConfig until CloseCom or a failed
// reopen.
std::map<int, std::unique_ptr<ComPortOps>> g_ports;
// Paths given by SetComDevice; they come second to the environment variable when a name is
// resolved.
std::map<int, std::string> g_devices;
// When set, it builds the port objects for ports created afterwards, in place of QtComPort.
std::function<ComPortOps *()> g_factory;

// Null when the port is not open; every entry point below uses this to return its not-open code.
ComPortOps *Port(int port)
{
    auto it = g_ports.find(port);
    return it == g_ports.end() ? nullptr : it->second.get();
}
} // namespace

// The order is: a non-empty environment variable named after the port number, then the
// SetComDevice path, then /dev/ttyS with one less than the port number, so port 1 gives
// /dev/ttyS0.
std::string ComDeviceName(int port)
{
    std::string var = "MXZELPH_COM" + std::to_string(port);
    if (const char *env = std::getenv(var.c_str()); env && *env)
        return env;
    auto it = g_devices.find(port);
    if (it != g_devices.end())
        return it->second;
    return "/dev/ttyS" + std::to_string(port - 1);
}

// An empty path removes the mapping, so the default name applies again.
void SetComDevice(int port, const std::string &path)
{
    if (path.empty())
        g_devices.erase(port);
    else
        g_devices[port] = path;
}

std::vector<SerialDeviceInfo> SerialDevicesPresent()
{
    std::vector<SerialDeviceInfo> devices;
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts())
        devices.push_back({info.systemLocation().toStdString(), info.description().trimmed().toStdString()});
    // Paths are compared as strings, so /dev/ttyS10 sorts before /dev/ttyS2.
    std::sort(devices.begin(), devices.end(), [](const SerialDeviceInfo &a, const SerialDeviceInfo &b) { return a.path < b.path; });
    return devices;
}

std::string KindOfFile(unsigned mode)
{
    if (S_ISREG(mode))
        return "a regular file";
    if (S_ISDIR(mode))
        return "a directory";
    if (S_ISCHR(mode))
        return "a character device";
    if (S_ISBLK(mode))
        return "a block device";
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    return "a special file";
}

std::string ComDeviceGroup(const std::string &device)
{
    struct stat st {};
    // A group name is given only when the group has both read and write rights; otherwise, or when
    // stat fails, the result is empty.
    if (::stat(device.c_str(), &st) != 0 || (st.st_mode & (S_IRGRP | S_IWGRP)) != (S_IRGRP | S_IWGRP))
        return {};
    const group *g = ::getgrgid(st.st_gid);
    // The numeric gid is used when the group has no name entry.
    return g && g->gr_name ? g->gr_name : std::to_string(st.st_gid);
}

bool ComDeviceLost(int port)
{
    ComPortOps *p = Port(port);
    return p && p->lost();
}

void SetComPortFactory(std::function<ComPortOps *()> factory) { g_factory = std::move(factory); }

// Parity, data bits, stop bits and queue sizes are ignored here; ports outside 1 to 256 give -2.
int OpenComConfig(int port, const std::string &deviceName, long baud, int /*parity*/, int /*dataBits*/,
                  int /*stopBits*/, int /*inQueueSize*/, int /*outQueueSize*/)
{
    if (port < 1 || port > 256)
        return -2;
    std::string device = deviceName.empty() ? ComDeviceName(port) : deviceName;
    ComPortOps *p = Port(port);
    // An existing port object is reused, so reopening the same device only changes its rate.
    if (!p) {
        std::unique_ptr<ComPortOps> created(g_factory ? g_factory() : new QtComPort);
        p = created.get();
        g_ports[port] = std::move(created);
    }
    int rc = p->open(device, baud);
    // A failed open destroys the port object, even one that was open before, so later calls see
    // the port as not open.
    if (rc < 0)
        g_ports.erase(port);
    return rc;
}

int CloseCom(int port)
{
    auto it = g_ports.find(port);
    if (it == g_ports.end())
        return -3;
    it->second->close();
    g_ports.erase(it);
    return 0;
}

int SetComTime(int port, double seconds)
{
    if (ComPortOps *p = Port(port)) {
        p->setTimeout(seconds);
        return 0;
    }
    return -3;
}

// The mode is ignored; this only reports whether the port is open.
int SetCTSMode(int port, int /*mode*/) { return Port(port) ? 0 : -3; }

int FlushInQ(int port)
{
    if (ComPortOps *p = Port(port)) {
        p->flushIn();
        return 0;
    }
    return -3;
}

int FlushOutQ(int port)
{
    if (ComPortOps *p = Port(port)) {
        p->flushOut();
        return 0;
    }
    return -3;
}

int ComWrt(int port, const uint8_t *buf, int n)
{
    ComPortOps *p = Port(port);
    return p ? p->write(buf, n) : -3;
}

int ComRd(int port, uint8_t *buf, int n)
{
    ComPortOps *p = Port(port);
    return p ? p->read(buf, n) : -3;
}

int GetInQLen(int port)
{
    ComPortOps *p = Port(port);
    return p ? p->inQLen() : -3;
}

int GetOutQLen(int port)
{
    ComPortOps *p = Port(port);
    return p ? p->outQLen() : -3;
}

int GetComStat(int port)
{
    ComPortOps *p = Port(port);
    // A port that is not open reports no line errors rather than an error code.
    return p ? p->comStat() : 0;
}

namespace {
int SerialPending(unsigned port) { return GetInQLen(static_cast<int>(port)); }
int SerialRead(unsigned port, uint8_t *buf, int n, int /*timeoutMs: the port's own*/)
{
    return ComRd(static_cast<int>(port), buf, n);
}
int SerialWrite(unsigned port, const uint8_t *buf, int n, int /*timeoutMs: the port's own*/)
{
    return ComWrt(static_cast<int>(port), buf, n);
}
int SerialFlush(unsigned port)
{
    // Both queues are cleared, and the input flush's result is returned; both look up the same
    // port.
    const int rc = FlushInQ(static_cast<int>(port));
    FlushOutQ(static_cast<int>(port));
    return rc;
}
int SerialWaitReadable(unsigned port, int ms)
{
    ComPortOps *p = Port(static_cast<int>(port));
    // -12 when the port is not open or has no descriptor.
    if (!p || p->descriptor() < 0)
        return -12;
    return WaitOnDescriptor(p->descriptor(), ms) == DescriptorWait::Readable ? 1 : 0;
}
int SerialLineErrors(unsigned port) { return GetComStat(static_cast<int>(port)); }
int SerialClose(unsigned port) { return CloseCom(static_cast<int>(port)); }
} // namespace

const LinkOps SERIAL_LINK_OPS = {
    LINK_SERIAL, false, SerialPending, SerialRead, SerialWrite, SerialFlush, SerialWaitReadable, SerialLineErrors, SerialClose,
};
