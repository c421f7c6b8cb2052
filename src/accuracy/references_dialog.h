// The register of reference instruments as the engineer keeps it: one row per instrument,
// its certificate and validity, and the uncertainty and resolution of each range it is used
// in. Kept in the settings file.
#pragma once

#include <QDialog>
#include <vector>

#include "verify/references.h"

class QLabel;
class QPushButton;
class QTableWidget;

class ReferencesDialog : public QDialog {
  Q_OBJECT

 public:
  ReferencesDialog(const std::vector<verify::Reference>& list, QWidget* parent);

  QTableWidget* TBlist;
  QPushButton* Badd;
  QPushButton* Bremove;
  QPushButton* Bok;
  QLabel* Lerror;  // why the rows cannot be taken

  // The rows as a register; false with the row and reason when one is not an instrument.
  bool Take(std::vector<verify::Reference>* list, QString* error) const;
  void BokClick();
  const std::vector<verify::Reference>& list() const { return list_; }

 private:
  void addRow(const verify::Reference& r);
  std::vector<verify::Reference> list_;
};
