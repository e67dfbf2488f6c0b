// A record read from the sensor, handed back as a value: whether it arrived
// whole, and the record itself.
#pragma once

enum class ReadOutcome {
    Read,      // the record arrived whole
    Failed,    // the exchange failed or the reply was short (its text is in the status line)
    Refused,   // another exchange waits for its reply: nothing was sent
};

template <typename Record>
struct [[nodiscard]] RecordRead {
    ReadOutcome outcome = ReadOutcome::Failed;
    Record record{};

    bool ok() const { return outcome == ReadOutcome::Read; }
};
