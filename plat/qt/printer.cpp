/*
 * Paints multi-page documents through a QPainter, either onto a QPrinter or into a list of
 * in-memory images. In both services a live painter_ marks an open document: Begin creates it,
 * NewPage and End refuse without it, and End drops it and reports the page count through Finished.
 * Callers go Begin, NewPage for each further page, then End.
 */
#include "plat/qt/printer.h"

#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>

namespace tessarin {

QtPrinterService::QtPrinterService(QObject* parent)
    : PrinterService(parent), printer_(std::make_unique<QPrinter>(QPrinter::HighResolution)) {}

QtPrinterService::~QtPrinterService() {
    // A document still open here is closed without a Finished signal.
    if (painter_) painter_->end();
}

void QtPrinterService::SetOutputFile(const QString& path) {
    printer_->setOutputFormat(path.isEmpty() ? QPrinter::NativeFormat : QPrinter::PdfFormat);
    printer_->setOutputFileName(path);
}

bool QtPrinterService::Setup(QWidget* parent) {
    QPrintDialog dlg(printer_.get(), parent);
    return dlg.exec() == QDialog::Accepted;
}

QString QtPrinterService::PrinterName() const {
    return printer_->outputFormat() == QPrinter::PdfFormat ? printer_->outputFileName() : printer_->printerName();
}

QPainter* QtPrinterService::Begin(const QString& title) {
    if (painter_) return nullptr;  // one document at a time
    printer_->setDocName(title);
    painter_ = std::make_unique<QPainter>();
    if (!painter_->begin(printer_.get())) {
        // Dropping the painter lets a later Begin try again; left in place, it would look like an
        // open document.
        painter_.reset();
        emit Finished(0, false);
        return nullptr;
    }
    pages_ = 1;
    emit PageStarted(1);
    return painter_.get();
}

bool QtPrinterService::NewPage() {
    if (!painter_ || !printer_->newPage()) return false;
    emit PageStarted(++pages_);
    return true;
}

bool QtPrinterService::End() {
    if (!painter_) return false;
    const bool ok = painter_->end();
    painter_.reset();
    emit Finished(pages_, ok);
    return ok;
}

QRect QtPrinterService::PageRect() const { return printer_->pageLayout().paintRectPixels(printer_->resolution()); }

int QtPrinterService::Resolution() const { return printer_->resolution(); }

FakePrinterService::FakePrinterService(QObject* parent) : PrinterService(parent) {}

FakePrinterService::~FakePrinterService() {
    if (painter_) painter_->end();
}

void FakePrinterService::startPage() {
    // The painter draws on an image inside pages_, and append may move the images, so it has to
    // end first.
    if (painter_) painter_->end();
    pages_.append(QImage(850, 1100, QImage::Format_RGB32));
    pages_.last().fill(Qt::white);
    painter_ = std::make_unique<QPainter>(&pages_.last());
    emit PageStarted(static_cast<int>(pages_.size()));
}

QPainter* FakePrinterService::Begin(const QString& title) {
    if (painter_) return nullptr;
    title_ = title;
    // The last document's pages stay readable after End and are dropped only here.
    pages_.clear();
    startPage();
    return painter_.get();
}

bool FakePrinterService::NewPage() {
    if (!painter_) return false;
    startPage();
    return true;
}

bool FakePrinterService::End() {
    if (!painter_) return false;
    painter_->end();
    painter_.reset();
    emit Finished(static_cast<int>(pages_.size()), true);
    return true;
}

}  // namespace tessarin
