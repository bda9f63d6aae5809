package orv.demo;

import java.io.FileDescriptor;
import java.io.FileOutputStream;
import java.io.PrintStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.List;

/**
 * A stand-in for the game: shows who it was started for and what the launcher installed, stays
 * up for a few seconds and ends with the exit code it was asked for. The session token arrives in
 * ORV_ACCESS_TOKEN; the game only says whether it got one, so it never lands in a log.
 */
public final class OrvDemoGame {
    private static final String PACK_CONFIG = "config/orv-demo.toml";
    private static final List<String> OPTIONS = List.of(
            "--username", "--uuid", "--version", "--game-dir", "--demo-seconds", "--exit-code",
            "--quickPlayMultiplayer", "--server", "--port");

    private OrvDemoGame() {}

    public static void main(String[] args) throws InterruptedException {
        // UTF-8 whatever the locale: player names may be Cyrillic and the launcher reads UTF-8.
        PrintStream out =
                new PrintStream(new FileOutputStream(FileDescriptor.out), true, StandardCharsets.UTF_8);
        PrintStream err =
                new PrintStream(new FileOutputStream(FileDescriptor.err), true, StandardCharsets.UTF_8);

        String username = "";
        String uuid = "";
        String version = "";
        String gameDir = "";
        int seconds = 3;
        int exitCode = 0;
        String quickPlay = "";
        String server = "";
        String port = "";
        for (int i = 0; i < args.length; ++i) {
            String option = args[i];
            if (!OPTIONS.contains(option))
                continue; // a real game's argument the demo has no use for
            if (i + 1 >= args.length) {
                err.println("Missing value for " + option);
                System.exit(2);
            }
            String value = args[++i];
            switch (option) {
                case "--username": username = value; break;
                case "--uuid": uuid = value; break;
                case "--version": version = value; break;
                case "--game-dir": gameDir = value; break;
                case "--demo-seconds": seconds = number(option, value, err); break;
                case "--exit-code": exitCode = number(option, value, err); break;
                case "--quickPlayMultiplayer": quickPlay = value; break;
                case "--server": server = value; break;
                case "--port": port = value; break;
                default: break;
            }
        }
        if (username.isEmpty()) {
            err.println("No player name given (--username)");
            System.exit(2);
        }

        out.println("ORV demo game started");
        out.println("Player: " + username);
        out.println("UUID: " + uuid);
        out.println("Client version: " + version);
        out.println("Game folder: " + gameDir);
        out.println("Java: " + System.getProperty("java.version"));
        Path config = Paths.get(PACK_CONFIG);
        out.println("Pack config: " + (Files.isRegularFile(config) ? "found" : "missing")
                + " (" + PACK_CONFIG + ")");
        String token = System.getenv("ORV_ACCESS_TOKEN");
        // The two ways the game is told to join a server on start: 1.20 and newer, and older.
        if (!quickPlay.isEmpty())
            out.println("Joining server: " + quickPlay + " (--quickPlayMultiplayer)");
        else if (!server.isEmpty())
            out.println("Joining server: " + server + (port.isEmpty() ? "" : ":" + port)
                    + " (--server, --port)");
        else
            out.println("Joining server: none");
        out.println("Session token: " + (token == null || token.isEmpty() ? "missing" : "received"));

        for (int left = seconds; left > 0; --left) {
            out.println("Playing... " + left + " s left");
            Thread.sleep(1000);
        }
        out.println("Goodbye, " + username + "!");
        System.exit(exitCode);
    }

    private static int number(String option, String value, PrintStream err) {
        try {
            int parsed = Integer.parseInt(value);
            if (parsed >= 0)
                return parsed;
        } catch (NumberFormatException e) {
            // reported below
        }
        err.println("Invalid value for " + option + ": " + value);
        System.exit(2);
        return 0;
    }
}
