<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="ru" sourcelanguage="ru">
<context>
    <name>orv::ui::DownloadScreen</name>
    <message numerus="yes">
        <source>%n ошибок</source>
        <translation>
            <numerusform>%n ошибка</numerusform>
            <numerusform>%n ошибки</numerusform>
            <numerusform>%n ошибок</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%1/%n файлов (%2)</source>
        <translation>
            <numerusform>%1/%n файл (%2)</numerusform>
            <numerusform>%1/%n файла (%2)</numerusform>
            <numerusform>%1/%n файлов (%2)</numerusform>
        </translation>
    </message>
</context>
</TS>
