#pragma once
// The event handlers: one small object per kind of event, made for one event by the track set's
// dispatch, run on the current track and discarded.

#include <cstdint>

#include "smf/SmfEventData.h"

class CSmfTrack;
class CSmfTrackSet;

class CSmfEventHandler
{
  public:
    // Length() results when the event's length cannot be worked out inside the track.
    static constexpr int32_t kPastTrackEnd = -1;
    static constexpr int32_t kLengthFieldTooLong = -2; // written with more than 4 bytes

    explicit CSmfEventHandler(CSmfTrackSet& set) : m_pSet(&set) {}
    virtual ~CSmfEventHandler() = default;
    CSmfEventHandler(const CSmfEventHandler&) = delete;
    CSmfEventHandler& operator=(const CSmfEventHandler&) = delete;

    // Reads the event at t's read position and moves past it. Called only once Fits(t) holds.
    [[nodiscard]] virtual bool Read(CSmfTrack& t) = 0;
    // Hands what was read to the set's callbacks.
    [[nodiscard]] virtual bool Apply() { return true; }
    // The event's whole length in bytes from its first byte, without moving the read position;
    // kPastTrackEnd or kLengthFieldTooLong when it cannot be worked out inside the track.
    [[nodiscard]] virtual int32_t Length(const CSmfTrack& t) const = 0;

    // Fits, Read, Apply. False refuses the file; when the event does not fit, t is left exhausted.
    [[nodiscard]] bool Process(CSmfTrack& t);
    // True when all Length(t) bytes from the read position lie inside the track.
    [[nodiscard]] bool Fits(const CSmfTrack& t) const;

  protected:
    CSmfTrackSet* m_pSet; // the set that made this handler; not owned
};

// F0: a SysEx message, or the first packet of one that F7 packets continue.
class CSmfSysExHandler : public CSmfEventHandler
{
  public:
    using CSmfEventHandler::CSmfEventHandler;
    [[nodiscard]] bool Read(CSmfTrack& t) override;
    [[nodiscard]] bool Apply() override;
    [[nodiscard]] int32_t Length(const CSmfTrack& t) const override;

  protected:
    CSmfEventData m_data;
};

// F7: a packet (a SysEx continuation or escaped bytes); the set tells which.
class CSmfEscapeHandler : public CSmfSysExHandler
{
  public:
    using CSmfSysExHandler::CSmfSysExHandler;
    [[nodiscard]] bool Apply() override;
};

// FF events other than 2F, 51, 58, 59: names and copyrights go to the set, the rest is dropped.
class CSmfMetaHandler : public CSmfEventHandler
{
  public:
    using CSmfEventHandler::CSmfEventHandler;
    [[nodiscard]] bool Read(CSmfTrack& t) override;
    [[nodiscard]] bool Apply() override;
    [[nodiscard]] int32_t Length(const CSmfTrack& t) const override;

  private:
    CSmfEventData m_data;
};

// The meta events of a fixed size, read by their own Decode.
class CSmfFixedMetaHandler : public CSmfEventHandler
{
  public:
    using CSmfEventHandler::CSmfEventHandler;
    [[nodiscard]] bool Read(CSmfTrack& t) override { return Decode(t); }
    [[nodiscard]] int32_t Length(const CSmfTrack& t) const override;
    [[nodiscard]] virtual bool Decode(CSmfTrack& t) = 0;
};

// FF 51: a tempo, handed to the set as a tick rate.
class CSmfTempoHandler : public CSmfFixedMetaHandler
{
  public:
    using CSmfFixedMetaHandler::CSmfFixedMetaHandler;
    [[nodiscard]] bool Decode(CSmfTrack& t) override;
    [[nodiscard]] bool Apply() override;

  private:
    uint32_t m_tickRate = 0;
};

// FF 58: a time signature; its length must be 4. Skipped.
class CSmfTimeSigHandler : public CSmfFixedMetaHandler
{
  public:
    using CSmfFixedMetaHandler::CSmfFixedMetaHandler;
    [[nodiscard]] bool Decode(CSmfTrack& t) override;
};

// FF 59: a key signature; its length must be 2. Skipped.
class CSmfKeySigHandler : public CSmfFixedMetaHandler
{
  public:
    using CSmfFixedMetaHandler::CSmfFixedMetaHandler;
    [[nodiscard]] bool Decode(CSmfTrack& t) override;
};

// Channel and system common/real-time messages, with the track's running status. Skipped.
class CSmfChannelHandler : public CSmfEventHandler
{
  public:
    using CSmfEventHandler::CSmfEventHandler;
    [[nodiscard]] bool Read(CSmfTrack& t) override;
    [[nodiscard]] int32_t Length(const CSmfTrack&) const override { return 1; }
};
