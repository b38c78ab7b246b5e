// Printing: a document of pages painted with a QPainter. The Qt
// implementation prints through QPrinter (to a PDF file when one is named,
// as the tests do); the fake paints each page into a picture it keeps.
#pragma once

#include <QImage>
#include <QList>
#include <QObject>
#include <QRect>
#include <QString>
#include <functional>
#include <memory>

class QPainter;
class QPrinter;
class QWidget;

namespace tessarin {

class PrinterService : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    // The printer's choice dialog; false when cancelled (or no printer).
    virtual bool Setup(QWidget* parent) = 0;
    // The name of the printer that prints (empty: none).
    virtual QString PrinterName() const = 0;
    // Starts a document; the painter is valid until End.
    virtual QPainter* Begin(const QString& title) = 0;
    virtual bool NewPage() = 0;
    virtual bool End() = 0;
    // The printable area of a page in device pixels, and their resolution.
    virtual QRect PageRect() const = 0;
    virtual int Resolution() const = 0;

signals:
    void PageStarted(int page);
    void Finished(int pages, bool ok);
};

class QtPrinterService : public PrinterService {
    Q_OBJECT
public:
    explicit QtPrinterService(QObject* parent = nullptr);
    ~QtPrinterService() override;
    // A PDF file to print into in place of the printer (empty: the printer).
    void SetOutputFile(const QString& path);
    bool Setup(QWidget* parent) override;
    QString PrinterName() const override;
    QPainter* Begin(const QString& title) override;
    bool NewPage() override;
    bool End() override;
    QRect PageRect() const override;
    int Resolution() const override;

private:
    std::unique_ptr<QPrinter> printer_;
    std::unique_ptr<QPainter> painter_;
    int pages_ = 0;
};

// Pages of 850 x 1100 pixels at 100 dots per inch, kept as pictures.
class FakePrinterService : public PrinterService {
    Q_OBJECT
public:
    explicit FakePrinterService(QObject* parent = nullptr);
    ~FakePrinterService() override;
    void SetSetupAnswer(bool ok) { setupAnswer_ = ok; }
    // A printer that reports no usable page or resolution (0: the default).
    void SetPage(QRect page, int dotsPerInch) {
        page_ = page;
        dpi_ = dotsPerInch;
    }
    // Runs when the choice dialog is confirmed (a test changes the printer).
    std::function<void()> OnSetup;
    bool Setup(QWidget*) override {
        ++setups_;
        if (setupAnswer_ && OnSetup) OnSetup();
        return setupAnswer_;
    }
    int SetupCount() const { return setups_; }
    QString PrinterName() const override { return QStringLiteral("Fake printer"); }
    QPainter* Begin(const QString& title) override;
    bool NewPage() override;
    bool End() override;
    QRect PageRect() const override { return page_; }
    int Resolution() const override { return dpi_; }
    const QList<QImage>& Pages() const { return pages_; }
    const QString& Title() const { return title_; }

private:
    void startPage();
    bool setupAnswer_ = true;
    QRect page_{0, 0, 850, 1100};
    int dpi_ = 100;
    int setups_ = 0;
    QString title_;
    QList<QImage> pages_;
    std::unique_ptr<QPainter> painter_;
};

}  // namespace tessarin
