// What start-up sets on the application before the window is created.
#pragma once

class QApplication;

void SetUpApplication(QApplication& app);
