// The kept session's packets. Any bytes: the reader refuses them, or what it
// read is written back as the same bytes (so no two packets read alike and
// nothing is dropped on the way). Any job and end built from the input, with
// paths and lines of any bytes: they come through writing and reading
// unchanged.
#include <cstdint>
#include <string>

#include "fuzz/support.h"
#include "platform/command_com/session_wire.h"

namespace {

// The shift drops the eighth byte and leaves 56 bits, so the result runs from -2^54 to 3 * 2^54 -
// 1. Eight zero bytes give -2^54; a first byte of 0x40 followed by zeros gives 0.
long long number(fuzz::Input* in) {
    uint64_t n = 0;
    for (int i = 0; i < 8; ++i) n = n << 8 | in->byte();
    return (long long)(n >> 8) - (1LL << 54);  // both signs, within what a packet carries
}

// Appends to the mounts and lines, so both objects must come in fresh. Each text ends at a NUL,
// which is taken but not kept; other bytes, line ends included, can occur. Once the input is used
// up, numbers read as 0 and texts as empty, so short inputs still build a whole job.
void build_job(fuzz::Input* in, command_com::SessionSetup* setup, command_com::Job* job) {
    setup->dosbox = in->text(30, 0);
    setup->bwrap = in->text(30, 0);
    setup->temp = in->text(30, 0);
    setup->test = command_com::TestCut(in->byte() % 3);
    setup->own_letter = char('A' + in->byte() % 25);
    int mounts = in->byte() % 5;
    // Letters are drawn independently, so two mounts may share one, or have the setup's own
    // letter.
    for (int i = 0; i < mounts; ++i) {
        command_com::SessionMount m;
        m.letter = char('A' + in->byte() % 25);
        m.source = in->text(30, 0);
        m.write_protected = in->byte() % 2;
        m.copy_each_job = in->byte() % 2;
        m.seen = in->text(20, 0);
        int roots = in->byte() % 4;
        for (int k = 0; k < roots; ++k) m.roots.push_back(in->text(30, 0));
        setup->mounts.push_back(m);
    }
    job->deadline = number(in);
    int lines = in->byte() % 8;
    for (int i = 0; i < lines; ++i) job->lines.push_back(in->text(60, 0));
}

// The remainders keep how within 0 to 5 and signal within 0 to 64, whatever the input byte.
void build_end(fuzz::Input* in, command_com::JobEnd* end) {
    end->how = command_com::JobEnd::How(in->byte() % 6);
    end->signal = in->byte() % 65;
    end->started = in->byte() % 2;
    end->recorder = in->byte() % 2;
    end->error = in->text(40, 0);
    end->own = in->text(40, 0);
    int notes = in->byte() % 4;
    for (int i = 0; i < notes; ++i) end->notes.push_back(in->text(40, 0));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in{data, size};
    int mode = in.byte() % 4;
    // Copied without moving in.pos, so the building modes below still read the same bytes from the
    // start.
    std::string rest(reinterpret_cast<const char*>(data) + in.pos, size - in.pos);
    if (mode == 0) {
        command_com::SessionSetup setup;
        command_com::Job job;
        // A refusal is a good outcome here; only a packet that was accepted must come back byte
        // for byte.
        if (command_com::read_job(rest, &setup, &job))
            FUZZ_CHECK(command_com::job_packet(setup, job) == rest, "a job read back differs: " + rest);
    } else if (mode == 1) {
        command_com::JobEnd end;
        if (command_com::read_end(rest, &end))
            FUZZ_CHECK(command_com::end_packet(end) == rest, "an end read back differs: " + rest);
    } else if (mode == 2) {
        // The second pair starts empty, so what is compared below can only have come out of the
        // packet.
        command_com::SessionSetup setup, setup_again;
        command_com::Job job, job_again;
        build_job(&in, &setup, &job);
        std::string packet = command_com::job_packet(setup, job);
        FUZZ_CHECK(command_com::read_job(packet, &setup_again, &job_again), "a job written is refused: " + packet);
        // The setups are compared through their session keys, the jobs by deadline and lines.
        FUZZ_CHECK(command_com::session_key(setup_again) == command_com::session_key(setup) &&
                       job_again.deadline == job.deadline && job_again.lines == job.lines,
                   "a job changed on its way: " + packet);
    } else {
        command_com::JobEnd end, again;
        build_end(&in, &end);
        std::string packet = command_com::end_packet(end);
        FUZZ_CHECK(command_com::read_end(packet, &again), "an end written is refused: " + packet);
        // Writing the end once more compares what the packet carries in one step; notes and own
        // are also compared directly.
        FUZZ_CHECK(command_com::end_packet(again) == packet && again.notes == end.notes && again.own == end.own,
                   "an end changed on its way: " + packet);
    }
    return 0;
}
