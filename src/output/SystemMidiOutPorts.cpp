/*
 * Puts an ALSA sequencer port and a JACK port behind MidiOutPorts. chosen_ holds the value picked,
 * and open_ says whether that choice can deliver now. open closes everything, records the choice
 * and calls openParts. check, called once a second, uses partsAlive to notice a lost port, then
 * brings it back through openParts or a JACK reconnect, reporting each change once. send writes to
 * every part that is open, so the virtual port reaches both ALSA and JACK listeners.
 */
#include "output/SystemMidiOutPorts.h"

namespace lido {
namespace {

bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

}  // namespace

// Each part takes the one name as both its client name and its port name.
SystemMidiOutPorts::SystemMidiOutPorts(const std::string& name) : alsa_(name, name), jack_(name, name) {}

SystemMidiOutPorts::~SystemMidiOutPorts() { close(); }

std::vector<MidiOutPorts::Destination> SystemMidiOutPorts::destinations() {
    std::vector<Destination> list;
    // Values carry their part's prefix, for example "alsa:" plus the ALSA name. JACK destinations
    // are listed only while a server can be reached.
    for (const std::string& name : alsa_.destinations()) list.push_back({kAlsaPrefix + name, name});
    if (jack_.connectServer())
        for (const std::string& name : jack_.destinations()) list.push_back({kJackPrefix + name, name + " (JACK)"});
    return list;
}

bool SystemMidiOutPorts::open(const std::string& value, std::string& error) {
    close();
    // The choice is kept even when opening fails, so check keeps retrying it.
    chosen_ = value;
    open_ = openParts(error);
    return open_;
}

bool SystemMidiOutPorts::openParts(std::string& error) {
    std::string why;
    // The virtual port opens on each part that is there. why holds the last failure, and opening
    // on either part is enough: ALSA with no JACK server still succeeds.
    if (chosen_ == kVirtual) {
        if (!alsa_.isOpen() && alsa_.available()) alsa_.open({}, why);
        if (!jack_.isOpen() && jack_.connectServer()) jack_.open({}, why);
        if (alsa_.isOpen() || jack_.isOpen()) return true;
        error = why.empty() ? "no ALSA sequencer and no JACK server to open it on" : why;
        return false;
    }
    if (startsWith(chosen_, kAlsaPrefix)) {
        const std::string name = chosen_.substr(std::char_traits<char>::length(kAlsaPrefix));
        if (alsa_.open(name, error)) return true;
        return false;
    }
    if (startsWith(chosen_, kJackPrefix)) {
        const std::string name = chosen_.substr(std::char_traits<char>::length(kJackPrefix));
        // The server and the destination are checked first, so each failure gives its own reason.
        if (!jack_.connectServer()) {
            error = "no JACK server is running";
            return false;
        }
        if (!jack_.hasDestination(name)) {
            error = name + " is not there";
            return false;
        }
        return jack_.open(name, error);
    }
    error = "no such port";
    return false;
}

bool SystemMidiOutPorts::partsAlive() {
    // A server that went away takes the port with it (and a new one may be
    // there already, without it).
    jack_.connectServer();
    if (chosen_ == kVirtual) return alsa_.isOpen() || jack_.isOpen();
    if (startsWith(chosen_, kAlsaPrefix)) {
        const std::string name = chosen_.substr(std::char_traits<char>::length(kAlsaPrefix));
        // Closing an ALSA port whose destination has gone means check later reopens it in full
        // through openParts.
        if (alsa_.isOpen() && !alsa_.hasDestination(name)) alsa_.close();
        return alsa_.isOpen();
    }
    if (startsWith(chosen_, kJackPrefix)) {
        const std::string name = chosen_.substr(std::char_traits<char>::length(kJackPrefix));
        // The port stays; only its connection is gone, and made again later.
        return jack_.isOpen() && jack_.hasDestination(name);
    }
    return false;
}

MidiOutPorts::Change SystemMidiOutPorts::check() {
    // With nothing chosen (before open or after close), there is nothing to report.
    if (chosen_.empty()) return Change::None;
    if (open_) {
        const bool alive = partsAlive();
        // The virtual port opens on a JACK server that has started since.
        if (alive && chosen_ == kVirtual) {
            // openParts opens only the parts that are missing, and its error is ignored because
            // the port already delivers.
            std::string ignored;
            openParts(ignored);
        }
        if (alive) return Change::None;
        open_ = false;
        return Change::Lost;
    }
    std::string ignored;
    // While the JACK port is still open, only its connection to the destination is made again; the
    // port is not opened anew.
    if (startsWith(chosen_, kJackPrefix) && jack_.isOpen()) {
        const std::string name = chosen_.substr(std::char_traits<char>::length(kJackPrefix));
        open_ = jack_.hasDestination(name) && jack_.reconnect(name);
    } else {
        open_ = openParts(ignored);
    }
    // Returned comes only on the change from not open to open, so each return is reported once.
    return open_ ? Change::Returned : Change::None;
}

void SystemMidiOutPorts::close() {
    jack_.close();
    alsa_.close();
    // Once the choice is cleared, check reports None until open is called again.
    chosen_.clear();
    open_ = false;
}

void SystemMidiOutPorts::send(const uint8_t* bytes, size_t size) {
    // Gated on open_, so nothing is sent while the choice is lost, even to a part that is still
    // open, such as a JACK port waiting to reconnect.
    if (!open_) return;
    if (alsa_.isOpen()) alsa_.send(bytes, size);
    if (jack_.isOpen()) jack_.send(bytes, size);
}

std::unique_ptr<MidiOutPorts> createSystemMidiOutPorts() { return std::make_unique<SystemMidiOutPorts>(); }

}  // namespace lido
