#pragma once
// Rows of the skin's lists: the update list row with its nine states, the cloud list row
// and the combo-edit row of the macro editor.
#include <QFrame>
#include <QPointer>

#include <QLabel>
#include <QLineEdit>
class QAbstractButton;

namespace kalven {

// Hover tracking, activation and the context-menu notification shared by the list rows.
class CListRowBase : public QFrame {
  Q_OBJECT
 public:
  explicit CListRowBase(QWidget* parent = nullptr);
  bool IsHot() const { return hot_; }
  void SetContextMenuEnabled(bool on) { contextMenu_ = on; }
  // The library's activation, then "itemactivate".
  virtual void Activate();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  // Whether the row is ticked; a ticked row draws no hover frame.
  virtual bool IsTicked() const { return false; }

  bool hot_ = false;
  bool contextMenu_ = true;
};

class CUpdateInfoListItemUI : public CListRowBase {
  Q_OBJECT
 public:
  explicit CUpdateInfoListItemUI(QWidget* parent = nullptr);

  void SetState(int state);
  int GetState() const { return state_; }
  void SetProgress(int percent);
  int GetProgress() const { return progress_; }
  void SetName(const QString& name);
  void SetCurrentVersion(const QString& text);
  void SetServerVersion(const QString& text);
  void SetTick(bool ticked);
  bool GetTick() const;
  void EnableTick(bool enabled);

 protected:
  bool IsTicked() const override { return GetTick(); }

 private:
  QWidget* Child(const char* name, QPointer<QWidget>& slot);
  void ShowProgress(bool shown);

  int state_ = 0;
  int progress_ = 0;
  QPointer<QWidget> statusText_, statusIng_, progressValue_, statusOk_, tick_, serverRev_, oldRev_;
};

class CCloudShareListItemUI : public CListRowBase {
  Q_OBJECT
 public:
  explicit CCloudShareListItemUI(QWidget* parent = nullptr);
  void SetSelected(bool selected) { selected_ = selected; update(); }
  bool IsSelected() const { return selected_; }

 protected:
  bool IsTicked() const override { return selected_; }

 private:
  bool selected_ = false;
};

// A row of two texts and a delay edit, built from "ComboEditElementItem" when it is shown.
class CComboEditContainerElementUI : public CListRowBase {
  Q_OBJECT
  Q_PROPERTY(QString normalimage MEMBER ignored_)
  Q_PROPERTY(QString hotimage MEMBER ignored_)
  Q_PROPERTY(QString selectedimage MEMBER ignored_)
 public:
  explicit CComboEditContainerElementUI(QWidget* parent = nullptr);
  // Builds the row's content from its skin file; false when the file cannot be built.
  bool BuildContent();
  QLabel* Text1() const { return text1_; }
  QLabel* Text2() const { return text2_; }
  QLineEdit* DelayEdit() const { return delay_; }
  bool IsSelected() const { return selected_; }
  void SetSelected(bool selected);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  bool IsTicked() const override { return selected_; }

 private:
  QString ignored_;
  QPointer<QLabel> text1_, text2_;
  QPointer<QLineEdit> delay_;
  bool selected_ = false;
};

}  // namespace kalven
