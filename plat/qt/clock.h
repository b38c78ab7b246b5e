// Time and chance as services, so that timed behaviour (the timeline's play
// clock, fades) and random choices (the slide show's random transitions)
// can be tested: a clock the test moves, a generator whose start value the
// test sets.
#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <cstdint>
#include <random>

namespace tessarin {

class Clock : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // Milliseconds of a steady clock (the play clock); only differences count.
    virtual qint64 Milliseconds() const = 0;
    // The local date and time.
    virtual QDateTime Now() const = 0;

signals:
    void Advanced(qint64 ms);
};

class SystemClock : public Clock {
    Q_OBJECT
public:
    explicit SystemClock(QObject* parent = nullptr);
    qint64 Milliseconds() const override { return timer_.elapsed(); }
    QDateTime Now() const override { return QDateTime::currentDateTime(); }

private:
    QElapsedTimer timer_;
};

class FakeClock : public Clock {
    Q_OBJECT
public:
    using Clock::Clock;
    qint64 Milliseconds() const override { return ms_; }
    QDateTime Now() const override { return now_.addMSecs(ms_); }
    void SetNow(const QDateTime& t) { now_ = t; }
    void Advance(qint64 ms) {
        ms_ += ms;
        emit Advanced(ms);
    }

private:
    qint64 ms_ = 0;
    QDateTime now_ = QDateTime(QDate(2000, 1, 1), QTime(0, 0));
};

class Random {
public:
    virtual ~Random() = default;
    // Uniform in [0, bound); 0 for a bound below 1.
    virtual int Next(int bound) = 0;
};

// std::mt19937 from a start value, with our own mapping onto the range so
// that one start value gives the same numbers with every standard library.
class MtRandom : public Random {
public:
    explicit MtRandom(std::uint32_t seed) : gen_(seed) {}
    int Next(int bound) override;

private:
    std::mt19937 gen_;
};

// A start value for the program's own run.
std::uint32_t RandomSeed();

}  // namespace tessarin
